#include "framework/chooser/chooser_widgets.h"

#include <pwd.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QDialog>
#include <QDir>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <vector>

#include "framework/chooser/folder_operations.h"
#include "framework/chooser/folder_paths.h"

std::optional<std::string> SystemHomeOfUser(const std::string& strUser) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* pFound = nullptr;
    if (::getpwnam_r(strUser.c_str(), &entry, buffer.data(), buffer.size(), &pFound) != 0 ||
        pFound == nullptr || pFound->pw_dir == nullptr || pFound->pw_dir[0] != '/') {
        return std::nullopt;
    }
    return std::string(pFound->pw_dir);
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
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

void CStatusLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(),
                          isEnabled(), ShownText(), foregroundRole());
}

CFolderCompleter::CFolderCompleter(QFileSystemModel& model, QObject* pParent)
    : QCompleter(&model, pParent), m_model(model) {
    setCaseSensitivity(Qt::CaseSensitive);
}

QStringList CFolderCompleter::splitPath(const QString& path) const {
    const std::string strExpanded =
        ExpandHome(ToPath(path), ToPath(QDir::homePath()), SystemHomeOfUser);
    const std::size_t nSlash = strExpanded.find_last_of('/');
    if (nSlash != std::string::npos && strExpanded.compare(nSlash + 1, 1, ".") == 0) {
        m_model.setFilter(m_model.filter() | QDir::Hidden);
    }
    return QCompleter::splitPath(FromPath(strExpanded));
}

QString CFolderCompleter::pathFromIndex(const QModelIndex& index) const {
    // What the user typed for the home folder stays as typed.
    const QString path = QCompleter::pathFromIndex(index);
    const QString typed = completionPrefix();
    if (!typed.startsWith(QLatin1Char('~'))) {
        return path;
    }
    const qsizetype nSlash = typed.indexOf(QLatin1Char('/'));
    const QString tilde = nSlash < 0 ? typed : typed.left(nSlash);
    const QString home =
        FromPath(ExpandHome(ToPath(tilde), ToPath(QDir::homePath()), SystemHomeOfUser));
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
    return true;
}
