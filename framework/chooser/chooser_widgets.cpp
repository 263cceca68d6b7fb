/*
 * Small parts of a folder chooser's window: a status line that shortens its path, a completer over
 * the folder tree, a button that acts at once on its mnemonic, and a key filter for the completion
 * list. A typed path goes through splitPath, which expands the home folder, has the model read
 * toward the path and names the rows to descend. pathFromIndex turns a row back into text in the
 * form the user typed. Both depend on the mode that OnTextChanged sets, so it has to run before
 * the completion does.
 */
#include "framework/chooser/chooser_widgets.h"

#include <pwd.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QPainter>
#include <QStringListModel>
#include <QStyle>
#include <algorithm>
#include <vector>

#include "framework/chooser/folder_model.h"
#include "framework/chooser/folder_operations.h"
#include "framework/chooser/folder_paths.h"

std::optional<std::string> SystemHomeOfUser(const std::string& strUser) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* pFound = nullptr;
    // An unknown name gives 0 with a null result, so the return value alone does not tell whether
    // the user was found.
    if (::getpwnam_r(strUser.c_str(), &entry, buffer.data(), buffer.size(), &pFound) != 0 ||
        pFound == nullptr || pFound->pw_dir == nullptr || pFound->pw_dir[0] != '/') {
        return std::nullopt;
    }
    return std::string(pFound->pw_dir);
}

QStringList SystemUserHomes() {
    QStringList users;
    ::setpwent();
    // The entry lies in storage that the next getpwent call may overwrite, so its name is copied
    // into a QString at once.
    while (const passwd* pEntry = ::getpwent()) {
        if (pEntry->pw_name != nullptr && pEntry->pw_name[0] != '\0' && pEntry->pw_dir != nullptr &&
            pEntry->pw_dir[0] == '/') {
            users.push_back(QLatin1Char('~') + QString::fromLocal8Bit(pEntry->pw_name) +
                            QLatin1Char('/'));
        }
    }
    ::endpwent();
    users.sort();
    users.removeDuplicates();
    return users;
}

CStatusLine::CStatusLine(QWidget* pParent) : QLabel(pParent) {
    setObjectName(QStringLiteral("statusLine"));
    setTextFormat(Qt::PlainText);
    // A long path is cut rather than widening the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void CStatusLine::SetPath(const QString& path) {
    setText(path);
    setToolTip(path);
}

QString CStatusLine::ShownText() const {
    // The cut is worked out from the present width at each paint, so a resize leaves nothing to
    // update.
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

void CStatusLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(),
                          isEnabled(), ShownText(), foregroundRole());
}

CFolderCompleter::CFolderCompleter(CFolderModel& model, QObject* pParent, UserSource users)
    : QCompleter(&model, pParent), m_model(model), m_users(std::move(users)) {
    setCaseSensitivity(Qt::CaseSensitive);
    // A folder read after the first keys may hold what they start: offered once it is read.
    connect(&m_model, &CFolderModel::DirectoryLoaded, this, [this](const QString& loaded) {
        if (widget() == nullptr || !widget()->hasFocus()) {
            return;
        }
        const std::string strTyped = Expanded(completionPrefix());
        const std::string strLoaded = ToPath(loaded);
        const std::size_t nSlash = strTyped.find_last_of('/');
        // With "/usr/lo" typed the last slash is at 4, so the names are offered once "/usr" is
        // loaded. With "/us" it is at 0 and the folder is "/" itself, hence the length of 1.
        if (nSlash != std::string::npos &&
            strTyped.compare(0, nSlash == 0 ? 1 : nSlash, strLoaded) == 0 &&
            (nSlash == 0 ? strLoaded.size() == 1 : strLoaded.size() == nSlash)) {
            complete();
        } else if (strTyped.rfind(strLoaded, 0) == 0) {
            // A folder higher up has come in: with "/usr/local/b" typed and "/usr" loaded, reading
            // goes on toward "/usr/local".
            m_model.ReadToward(strTyped.substr(0, nSlash == std::string::npos ? 0 : nSlash));
        }
    });
}

CFolderCompleter::~CFolderCompleter() {
    if (m_bOfferingUsers) {
        setModel(&m_model);  // the user list goes first; the shared model is not ours
    }
}

void CFolderCompleter::OnTextChanged(const QString& text) {
    const bool bUser = text.startsWith(QLatin1Char('~')) && !text.contains(QLatin1Char('/'));
    // The model is swapped only when the mode changes: "~jo" offers users, "~jo/" goes back to the
    // folders.
    if (bUser == m_bOfferingUsers) {
        return;
    }
    if (bUser && m_pUsers == nullptr) {
        // Without a parent: QCompleter deletes a model of its own once another takes its place.
        m_pUsers = std::make_unique<QStringListModel>(m_users ? m_users() : QStringList());
    }
    m_bOfferingUsers = bUser;
    if (bUser) {
        setModel(m_pUsers.get());
    } else {
        setModel(&m_model);
    }
}

std::string CFolderCompleter::Expanded(const QString& path) const {
    return ExpandHome(ToPath(path), ToPath(QDir::homePath()), SystemHomeOfUser);
}

QStringList CFolderCompleter::splitPath(const QString& path) const {
    if (m_bOfferingUsers) {
        // The user list is flat, so the whole text, tilde included, is matched as one part.
        return {path};
    }
    const std::string strExpanded = Expanded(path);
    const std::size_t nSlash = strExpanded.find_last_of('/');
    // The missing slash is tested first, so that front() is not called on an empty string.
    if (nSlash == std::string::npos || strExpanded.front() != '/') {
        return {FromPath(strExpanded)};
    }
    // After a trailing slash nSlash + 1 equals the size, which compare allows; the empty piece
    // does not match.
    if (strExpanded.compare(nSlash + 1, 1, ".") == 0) {
        m_model.SetShowHidden(true);
    }
    m_model.ReadToward(strExpanded.substr(0, nSlash == 0 ? 1 : nSlash));
    // "/", then each folder's name: the rows from the top of the model down.
    QStringList parts{QStringLiteral("/")};
    std::size_t nAt = 1;
    while (nAt <= strExpanded.size()) {
        const std::size_t nEnd = std::min(strExpanded.find('/', nAt), strExpanded.size());
        // Doubled slashes add no part, but an empty last part is kept: "/usr//lo" gives "/",
        // "usr", "lo", while "/usr/" gives "/", "usr" and "", which matches every name in the
        // folder.
        if (nEnd > nAt || nEnd == strExpanded.size()) {
            parts.push_back(FromPath(strExpanded.substr(nAt, nEnd - nAt)));
        }
        nAt = nEnd + 1;
    }
    return parts;
}

QString CFolderCompleter::pathFromIndex(const QModelIndex& index) const {
    if (m_bOfferingUsers) {
        return index.data().toString();
    }
    // What the user typed for the home folder stays as typed.
    const QString path = FromPath(m_model.PathOf(index));
    const QString typed = completionPrefix();
    if (!typed.startsWith(QLatin1Char('~'))) {
        return path;
    }
    const qsizetype nSlash = typed.indexOf(QLatin1Char('/'));
    const QString tilde = nSlash < 0 ? typed : typed.left(nSlash);
    const QString home =
        FromPath(ExpandHome(ToPath(tilde), ToPath(QDir::homePath()), SystemHomeOfUser));
    // A tilde that expanded to itself names no home. Otherwise, with the home "/home/ann" and
    // "~/Mu" typed, "/home/ann/Music" is offered as "~/Music".
    if (home == tilde || !path.startsWith(home)) {
        return path;
    }
    return tilde + path.mid(home.size());
}

bool CInstantButton::event(QEvent* pEvent) {
    if (pEvent->type() == QEvent::Shortcut && isEnabled()) {
        click();
        return true;
    }
    return QPushButton::event(pEvent);
}

// The popup is the parent, so the filter does not outlive the view it refers to.
CEnterConfirms::CEnterConfirms(QDialog& chooser, QAbstractItemView& popup)
    : QObject(&popup), m_chooser(chooser), m_popup(popup) {}

bool CEnterConfirms::eventFilter(QObject*, QEvent* pEvent) {
    if (pEvent->type() != QEvent::KeyPress) {
        return false;
    }
    const int nKey = static_cast<QKeyEvent*>(pEvent)->key();
    if ((nKey != Qt::Key_Return && nKey != Qt::Key_Enter) || m_popup.currentIndex().isValid()) {
        return false;
    }
    m_popup.hide();
    m_chooser.accept();
    // The key stops here, so that the popup does not act on it as well.
    return true;
}
