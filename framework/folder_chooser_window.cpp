#include "framework/folder_chooser_window.h"

#include <QCompleter>
#include <QCoreApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <new>

#include "framework/dialog.h"
#include "framework/folder_operations.h"
#include "framework/message_box.h"
#include "framework/win_app.h"

namespace {

constexpr QDir::Filters FOLDERS_ONLY = QDir::AllDirs | QDir::NoDotAndDotDot;
// Long enough that a typist's keys do not each start a look-up, short enough to feel at once.
constexpr int TYPING_PAUSE_MS = 150;

// One model for the program's life: a model waits for its gatherer thread when destroyed, and
// that thread may sit on a dead mount. Its cache also makes the next run open at once.
QFileSystemModel* SharedModel() {
    static QFileSystemModel* pModel = [] {
        auto* pNew = new QFileSystemModel(QCoreApplication::instance());
        pNew->setRootPath(QStringLiteral("/"));
        // Only the folder just made is renamed; the tree starts no edit of its own.
        pNew->setReadOnly(false);
        pNew->setResolveSymlinks(false);
        return pNew;
    }();
    return pModel;
}

// The in-place editor of a new folder's name hands the name to the chooser, which renames the
// folder itself and can say why the file system refused.
class CNewFolderNameDelegate final : public QStyledItemDelegate {
public:
    CNewFolderNameDelegate(CFolderChooserWindow& chooser, QObject* pParent)
        : QStyledItemDelegate(pParent), m_chooser(chooser) {}

    bool IsEditing() const { return m_nEditors > 0; }

    QWidget* createEditor(QWidget* pParent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        ++m_nEditors;
        return QStyledItemDelegate::createEditor(pParent, option, index);
    }
    void destroyEditor(QWidget* pEditor, const QModelIndex& index) const override {
        --m_nEditors;
        QStyledItemDelegate::destroyEditor(pEditor, index);
    }

    void setModelData(QWidget* pEditor, QAbstractItemModel*,
                      const QModelIndex& index) const override {
        auto* pLine = qobject_cast<QLineEdit*>(pEditor);
        const auto* pModel = qobject_cast<const QFileSystemModel*>(index.model());
        if (pLine == nullptr || pModel == nullptr) {
            return;
        }
        // Queued: the editor is still closing, and a box now would steal its focus. By path:
        // the row may come and go before then.
        const std::string strFrom = ToPath(pModel->filePath(index));
        const std::string strName = ToPath(pLine->text());
        CFolderChooserWindow* pChooser = &m_chooser;
        QTimer::singleShot(0, pChooser, [pChooser, strFrom, strName] {
            pChooser->RenameNewFolder(strFrom, strName);
        });
    }

private:
    CFolderChooserWindow& m_chooser;
    mutable int m_nEditors = 0;
};

// Enter in the completion list confirms the box's text, as it would without the list, unless
// the user has moved onto one of the offered names: then it takes that name.
class CEnterConfirms final : public QObject {
public:
    CEnterConfirms(QDialog& chooser, QAbstractItemView& popup)
        : QObject(&popup), m_chooser(chooser), m_popup(popup) {}

protected:
    bool eventFilter(QObject*, QEvent* pEvent) override {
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

private:
    QDialog& m_chooser;
    QAbstractItemView& m_popup;
};

}  // namespace

// The tree puts its cursor on the first folder when it takes the focus with none: that is not
// the user's choice, and a folder asked for may be on its way.
class CFolderTree final : public QTreeView {
public:
    using QTreeView::QTreeView;

    bool IsTakingFocus() const { return m_bTakingFocus; }

protected:
    void focusInEvent(QFocusEvent* pEvent) override {
        m_bTakingFocus = true;
        QTreeView::focusInEvent(pEvent);
        m_bTakingFocus = false;
    }

private:
    bool m_bTakingFocus = false;
};

CFolderChooserWindow::CFolderChooserWindow(BROWSEINFOA& bi, QWidget* pOwner)
    : QDialog(pOwner),
      m_bi(bi),
      m_pModel(SharedModel()),
      m_probe([this](const std::string& strPath, bool bIsFolder) {
          OnProbeAnswer(strPath, bIsFolder);
      }) {
    setWindowTitle(QString::fromUtf8(FOLDER_CHOOSER_CAPTION));
    setSizeGripEnabled(true);
    m_pModel->setFilter(FOLDERS_ONLY);  // hidden folders hidden again on every run
    BuildWidgets();
    resize(460, 520);
}

void CFolderChooserWindow::BuildWidgets() {
    auto* pLayout = new QVBoxLayout(this);

    m_pTitle = new QLabel(this);
    m_pTitle->setObjectName(QStringLiteral("title"));
    m_pTitle->setTextFormat(Qt::PlainText);
    m_pTitle->setWordWrap(true);
    if (m_bi.lpszTitle != nullptr) {
        m_pTitle->setText(QString::fromUtf8(m_bi.lpszTitle));
    } else {
        m_pTitle->hide();
    }
    pLayout->addWidget(m_pTitle);

    if ((m_bi.ulFlags & BIF_EDITBOX) != 0) {
        auto* pRow = new QHBoxLayout;
        auto* pLabel = new QLabel(QStringLiteral("&Folder:"), this);
        m_pBox = new QLineEdit(this);
        m_pBox->setObjectName(QStringLiteral("folderBox"));
        m_pBox->setAccessibleName(QStringLiteral("Folder"));
        pLabel->setBuddy(m_pBox);
        auto* pCompleter = new QCompleter(m_pModel, m_pBox);
        pCompleter->setCaseSensitivity(Qt::CaseSensitive);
        m_pBox->setCompleter(pCompleter);
        QAbstractItemView* pPopup = pCompleter->popup();
        pPopup->installEventFilter(new CEnterConfirms(*this, *pPopup));
        pRow->addWidget(pLabel);
        pRow->addWidget(m_pBox, 1);
        pLayout->addLayout(pRow);

        m_pTypingPause = new QTimer(this);
        m_pTypingPause->setSingleShot(true);
        m_pTypingPause->setInterval(TYPING_PAUSE_MS);
        connect(m_pTypingPause, &QTimer::timeout, this, [this] {
            const std::string strPath = TypedPath();
            if (!strPath.empty() && strPath != m_strHighlighted) {
                m_question = Question::Typed;
                m_probe.Ask(strPath);
            }
        });
        // textChanged, not textEdited: a completion the user accepts counts as typing too.
        connect(m_pBox, &QLineEdit::textChanged, this, [this] { OnBoxTextChanged(); });
    }

    m_pTree = new CFolderTree(this);
    m_pTree->setObjectName(QStringLiteral("folderTree"));
    m_pTree->setAccessibleName(QStringLiteral("Folders"));
    // Before the tree's own: rows that the model takes away move the highlight, and that move is
    // not the user's.
    connect(m_pModel, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this] { m_bModelChanging = true; });
    connect(m_pModel, &QAbstractItemModel::rowsRemoved, this, [this] { m_bModelChanging = false; });
    m_pTree->setModel(m_pModel);
    for (int nColumn = 1; nColumn < m_pModel->columnCount(); ++nColumn) {
        m_pTree->hideColumn(nColumn);
    }
    m_pTree->setHeaderHidden(true);
    m_pTree->setUniformRowHeights(true);
    m_pTree->setSortingEnabled(true);
    m_pTree->sortByColumn(0, Qt::AscendingOrder);
    m_pTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* pDelegate = new CNewFolderNameDelegate(*this, m_pTree);
    // Closed by the user (Enter, Esc, a click elsewhere), not by its row going away.
    connect(pDelegate, &QAbstractItemDelegate::closeEditor, this, [this] { OnNameEditorClosed(); });
    m_pTree->setItemDelegate(pDelegate);
    if (m_bi.pidlRoot != nullptr) {
        std::string strRoot;
        if (SHGetPathFromIDListA(m_bi.pidlRoot, strRoot)) {
            m_pTree->setRootIndex(m_pModel->index(FromPath(strRoot)));
        }
    }
    // The folders above a highlight that was asked for fill in, sort and lay out later, and a
    // listing read before a change may take a folder away until the next one brings it back.
    // Until the user moves the highlight, it goes back to the folder asked for and stays in view.
    m_pKeepInView = new QTimer(this);
    m_pKeepInView->setSingleShot(true);
    m_pKeepInView->setInterval(0);
    connect(m_pKeepInView, &QTimer::timeout, this, [this] { KeepWantedInView(); });
    const auto keepInView = [this] { m_pKeepInView->start(); };
    connect(m_pModel, &QAbstractItemModel::layoutChanged, m_pKeepInView, keepInView);
    connect(m_pModel, &QAbstractItemModel::rowsInserted, m_pKeepInView, keepInView);
    connect(m_pModel, &QAbstractItemModel::rowsRemoved, m_pKeepInView, keepInView);
    connect(m_pModel, &QFileSystemModel::directoryLoaded, m_pKeepInView, keepInView);
    connect(m_pTree->verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this] { m_bFollowHighlight = false; });
    connect(m_pTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { OnCurrentChanged(current); });
    pLayout->addWidget(m_pTree, 1);

    m_pStatus = new QLabel(this);
    m_pStatus->setObjectName(QStringLiteral("statusLine"));
    m_pStatus->setTextFormat(Qt::PlainText);
    m_pStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long path is cut at the window's edge rather than widening it.
    m_pStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_pStatus->setVisible((m_bi.ulFlags & BIF_STATUSTEXT) != 0);
    pLayout->addWidget(m_pStatus);

    auto* pButtons = new QHBoxLayout;
    m_pNewFolder = new QPushButton(QStringLiteral("&Make New Folder"), this);
    m_pNewFolder->setAutoDefault(false);
    m_pNewFolder->setEnabled(false);  // until a folder is highlighted
    connect(m_pNewFolder, &QPushButton::clicked, this, [this] { MakeNewFolder(); });
    m_pOk = new QPushButton(QStringLiteral("OK"), this);
    m_pOk->setDefault(true);
    connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);
    auto* pCancel = new QPushButton(QStringLiteral("Cancel"), this);
    pCancel->setAutoDefault(false);
    connect(pCancel, &QPushButton::clicked, this, &QDialog::reject);
    pButtons->addWidget(m_pNewFolder);
    pButtons->addStretch(1);
    pButtons->addWidget(m_pOk);
    pButtons->addWidget(pCancel);
    pLayout->addLayout(pButtons);

    // As in the desktop's file choosers, Ctrl+H shows and hides the hidden folders.
    auto* pHidden = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), this);
    connect(pHidden, &QShortcut::activated, this,
            [this] { m_pModel->setFilter(m_pModel->filter() ^ QDir::Hidden); });

    // Tab: box, tree, then the buttons in the order shown.
    QWidget* pFirst = m_pBox != nullptr ? static_cast<QWidget*>(m_pBox) : m_pTree;
    if (m_pBox != nullptr) {
        setTabOrder(m_pBox, m_pTree);
    }
    setTabOrder(m_pTree, m_pNewFolder);
    setTabOrder(m_pNewFolder, m_pOk);
    setTabOrder(m_pOk, pCancel);
    pFirst->setFocus(Qt::OtherFocusReason);
}

LPITEMIDLIST CFolderChooserWindow::Run() {
    exec();
    LPITEMIDLIST pidl = m_pidlResult;
    m_pidlResult = nullptr;
    return pidl;
}

void CFolderChooserWindow::showEvent(QShowEvent* pEvent) {
    QDialog::showEvent(pEvent);
    if (m_bInitialised) {
        return;
    }
    // On screen, and the user has had no chance to act yet.
    m_bInitialised = true;
    Notify(BFFM_INITIALIZED, 0);
    HighlightTopIfNone();
}

void CFolderChooserWindow::Notify(unsigned uMsg, LPARAM lParam) {
    if (m_bi.lpfn == nullptr) {
        return;
    }
    try {
        m_bi.lpfn(this, uMsg, lParam, m_bi.lParam);
    } catch (const std::bad_alloc&) {
        // Nothing may unwind through the window system's event handling.
        AfxMessageBox(OUT_OF_MEMORY_TEXT, MB_ICONSTOP);
    }
}

void CFolderChooserWindow::SetStatusText(const std::string& strText) {
    m_pStatus->setText(QString::fromStdString(strText));
    m_pStatus->setToolTip(m_pStatus->text());
}

void CFolderChooserWindow::EnableOK(bool bEnable) {
    m_pOk->setEnabled(bEnable);
}

void CFolderChooserWindow::SetSelection(const std::string& strPath) {
    const std::string strClean = ResolveTypedFolder(strPath, {}, "/");
    if (strClean.empty() || strClean.front() != '/') {
        return;
    }
    m_question = Question::Selection;
    m_probe.Ask(strClean);
}

void CFolderChooserWindow::OnProbeAnswer(const std::string& strPath, bool bIsFolder) {
    const Question question = m_question;
    m_question = Question::None;
    switch (question) {
        case Question::Selection:
            if (!bIsFolder || !Highlight(strPath, Source::Request)) {
                HighlightTopIfNone();
            }
            break;
        case Question::Typed:
            if (bIsFolder && TypedPath() == strPath) {
                Highlight(strPath, Source::Text);
            }
            break;
        case Question::Confirm:
            if (bIsFolder) {
                Highlight(strPath, Source::Text);
                Finish(strPath);
            } else if ((m_bi.ulFlags & BIF_VALIDATE) != 0) {
                const std::string strText = ToPath(m_pBox->text());
                Notify(BFFM_VALIDATEFAILEDA, reinterpret_cast<LPARAM>(strText.c_str()));
            } else if (!m_strHighlighted.empty()) {
                Finish(m_strHighlighted);
            }
            break;
        case Question::None:
            break;
    }
}

bool CFolderChooserWindow::Highlight(const std::string& strPath, Source source) {
    QModelIndex index = m_pModel->index(FromPath(strPath));
    if (!index.isValid() && IsInsideHiddenFolder(strPath)) {
        // Asked for by name: the hidden folders show, as the path runs through one.
        m_pModel->setFilter(m_pModel->filter() | QDir::Hidden);
        index = m_pModel->index(FromPath(strPath));
    }
    if (!index.isValid()) {
        return false;
    }
    m_source = source;
    m_pTree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_source = Source::User;
    m_strWanted = strPath;
    m_wantedSource = source;
    m_bFollowHighlight = true;
    m_pTree->scrollTo(index);  // opens the folders above it
    return true;
}

void CFolderChooserWindow::KeepWantedInView() {
    if (m_strWanted.empty()) {
        return;
    }
    if (m_strWanted != m_strHighlighted) {
        const std::string strWanted = m_strWanted;
        const bool bEdit = m_bEditWanted;
        if (!Highlight(strWanted, m_wantedSource)) {
            return;  // not back yet
        }
        m_bEditWanted = bEdit;
    }
    const auto* pDelegate = static_cast<const CNewFolderNameDelegate*>(m_pTree->itemDelegate());
    if (m_bEditWanted && !pDelegate->IsEditing()) {
        m_pTree->edit(m_pTree->currentIndex());
    }
    if (m_bFollowHighlight) {
        m_pTree->scrollTo(m_pTree->currentIndex());
    }
}

void CFolderChooserWindow::HighlightTopIfNone() {
    if (!m_strHighlighted.empty() || m_probe.IsPending()) {
        return;
    }
    const QModelIndex top = m_pModel->index(0, 0, m_pTree->rootIndex());
    if (!top.isValid()) {
        return;
    }
    m_source = Source::Request;
    if (m_pTree->currentIndex() == top) {
        OnCurrentChanged(top);  // the tree's cursor went there on its own, unreported
    }
    m_pTree->selectionModel()->setCurrentIndex(top, QItemSelectionModel::ClearAndSelect);
    m_source = Source::User;
}

void CFolderChooserWindow::OnCurrentChanged(const QModelIndex& current) {
    Source source = m_source;
    if (m_pTree->IsTakingFocus()) {
        if (m_question == Question::Selection) {
            return;  // the folder asked for is highlighted when it has been found
        }
        source = Source::Request;  // the first highlight, as if none had been asked for
    }
    if (source == Source::User && !m_bModelChanging) {
        // The user has moved on: nothing asked for earlier pulls the highlight back.
        if (m_question != Question::Confirm) {
            m_probe.Forget();
            m_question = Question::None;
        }
        m_strWanted.clear();
        m_bEditWanted = false;
        m_bFollowHighlight = false;
    }
    const std::string strPath = current.isValid() ? ToPath(m_pModel->filePath(current)) : "";
    m_pNewFolder->setEnabled(!strPath.empty());
    if (strPath.empty() || strPath == m_strHighlighted) {
        return;
    }
    m_strHighlighted = strPath;
    m_pOk->setEnabled(true);
    if (m_pBox != nullptr && source != Source::Text) {
        m_bSettingBox = true;
        m_pBox->setText(FromPath(strPath));
        m_bSettingBox = false;
        if (m_pBox->hasFocus() || source == Source::Request) {
            m_pBox->selectAll();
        }
    }
    LPITEMIDLIST pidl = ILCreateFromPath(strPath);
    Notify(BFFM_SELCHANGED, reinterpret_cast<LPARAM>(pidl));
    ILFree(pidl);
}

void CFolderChooserWindow::OnBoxTextChanged() {
    if (m_bSettingBox) {
        return;
    }
    m_pOk->setEnabled(true);  // a refused text is being mended
    // The user has taken over: no answer still on its way, a folder the program asked for
    // included, may rewrite the box under the typist.
    if (m_question != Question::None) {
        m_probe.Forget();
        m_question = Question::None;
    }
    m_pTypingPause->start();
}

std::string CFolderChooserWindow::TypedPath() const {
    if (m_pBox == nullptr) {
        return {};
    }
    const std::string strBase = m_strHighlighted.empty() ? "/" : m_strHighlighted;
    return ResolveTypedFolder(ToPath(m_pBox->text()), ToPath(QDir::homePath()), strBase);
}

void CFolderChooserWindow::accept() {
    if (!m_pOk->isEnabled() || m_question == Question::Confirm) {
        return;
    }
    if (m_pBox == nullptr) {
        if (!m_strHighlighted.empty()) {
            Finish(m_strHighlighted);
        }
        return;
    }
    m_pTypingPause->stop();
    const std::string strPath = TypedPath();
    if (!strPath.empty() && strPath == m_strHighlighted) {
        Finish(strPath);
        return;
    }
    // Only the typed text's folder is looked up, and off the GUI thread.
    m_question = Question::Confirm;
    m_probe.Ask(strPath);
}

void CFolderChooserWindow::Finish(const std::string& strPath) {
    if (m_pidlResult != nullptr) {
        return;
    }
    m_pidlResult = ILCreateFromPath(strPath);
    if (m_bi.pszDisplayName != nullptr) {
        *m_bi.pszDisplayName = ILDisplayName(m_pidlResult);
    }
    QDialog::accept();
}

void CFolderChooserWindow::MakeNewFolder() {
    if (m_strHighlighted.empty()) {
        return;
    }
    const FolderChange made = ::MakeNewFolder(m_strHighlighted);
    if (!made.strRefusal.empty()) {
        ShowRefusal(made.strRefusal);
        return;
    }
    if (!Highlight(made.strPath, Source::User)) {
        return;
    }
    m_bEditWanted = true;
    m_pTree->setFocus(Qt::OtherFocusReason);
    m_pTree->edit(m_pTree->currentIndex());
}

void CFolderChooserWindow::OnNameEditorClosed() {
    m_bEditWanted = false;
}

void CFolderChooserWindow::RenameNewFolder(const std::string& strFrom, const std::string& strName) {
    m_bEditWanted = false;
    const FolderChange renamed = RenameFolder(strFrom, strName);
    if (!renamed.strRefusal.empty()) {
        ShowRefusal(renamed.strRefusal);
        return;
    }
    Highlight(renamed.strPath, Source::User);
}

void CFolderChooserWindow::ShowRefusal(const std::string& strText) {
    ShowMessageBox({this, strText, FOLDER_CHOOSER_CAPTION, MB_ICONEXCLAMATION});
}
