// The chooser's window put together: its widgets, their signals, and its size on the screen.
#include "framework/chooser/folder_chooser_window.h"

#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "framework/chooser/chooser_widgets.h"
#include "framework/chooser/folder_model.h"
#include "framework/chooser/folder_operations.h"
#include "framework/chooser/folder_tree.h"
#include "framework/chooser/held_keys.h"

namespace {

// Long enough that a typist's keys do not each start a look-up, short enough to feel at once.
constexpr int TYPING_PAUSE_MS = 150;
// The size it would like, in its font's average characters and lines: a larger font (a desktop
// set for reading at a distance) gets a larger window rather than cut names and scroll bars.
constexpr int WANTED_COLUMNS = 76;
constexpr int WANTED_LINES = 37;
constexpr int TREE_MINIMUM_ROWS = 4;

// One model for the program's life: the folders it has read make the next run open at once.
CFolderModel* SharedModel() {
    static CFolderModel* const pModel = new CFolderModel;
    return pModel;
}

ChooserSetup SetupOf(const BROWSEINFOA& bi) {
    return {(bi.ulFlags & BIF_EDITBOX) != 0, (bi.ulFlags & BIF_VALIDATE) != 0,
            ToPath(QDir::homePath()), SystemHomeOfUser};
}

}  // namespace

QSize FitChooserSize(QSize wanted, QSize minimum, const QRect& available) {
    // Room is left for the window manager's frame and title.
    const QSize room = available.size() * 9 / 10;
    return wanted.boundedTo(room).expandedTo(minimum);
}

CFolderChooserWindow::CFolderChooserWindow(BROWSEINFOA& bi, QWidget* pOwner)
    : QDialog(pOwner),
      m_bi(bi),
      m_pModel(SharedModel()),
      m_probe(*m_pModel,
              [this](const std::string& strPath, bool bIsFolder) {
                  m_strFound = bIsFolder ? strPath : std::string();
                  Apply(m_logic.OnProbeAnswer(strPath, bIsFolder));
                  m_strFound.clear();
              }),
      m_logic(SetupOf(bi), *this),
      m_pHeldKeys(new CHeldKeys(*this)) {
    setWindowTitle(QString::fromUtf8(FOLDER_CHOOSER_CAPTION));
    setSizeGripEnabled(true);
    m_pModel->SetShowHidden(false);  // hidden folders hidden again on every run
    // The worker ends with the chooser: nothing it has not answered is wanted any more.
    connect(this, &QDialog::finished, m_pModel, &CFolderModel::Release);
    connect(this, &QObject::destroyed, m_pModel, &CFolderModel::Release);

    auto* pLayout = new QVBoxLayout(this);
    auto* pTitle = new QLabel(this);
    pTitle->setObjectName(QStringLiteral("title"));
    pTitle->setTextFormat(Qt::PlainText);
    pTitle->setWordWrap(true);
    if (m_bi.lpszTitle != nullptr) {
        pTitle->setText(QString::fromUtf8(m_bi.lpszTitle));
    } else {
        pTitle->hide();
    }
    pLayout->addWidget(pTitle);
    BuildBoxRow();
    BuildTree();
    m_pStatus = new CStatusLine(this);
    m_pStatus->setVisible((m_bi.ulFlags & BIF_STATUSTEXT) != 0);
    pLayout->addWidget(m_pStatus);
    BuildButtons();

    // As in the desktop's file choosers, Ctrl+H shows and hides the hidden folders.
    auto* pHidden = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), this);
    connect(pHidden, &QShortcut::activated, this,
            [this] { m_pModel->SetShowHidden(!m_pModel->ShowsHidden()); });
    FitScreen();
}

void CFolderChooserWindow::BuildBoxRow() {
    auto* pRow = new QHBoxLayout;
    if ((m_bi.ulFlags & BIF_EDITBOX) != 0) {
        auto* pLabel = new QLabel(QStringLiteral("&Folder:"), this);
        m_pBox = new QLineEdit(this);
        m_pBox->setObjectName(QStringLiteral("folderBox"));
        m_pBox->setAccessibleName(QStringLiteral("Folder"));
        pLabel->setBuddy(m_pBox);
        auto* pCompleter = new CFolderCompleter(*m_pModel, m_pBox);
        m_pBox->setCompleter(pCompleter);
        // Before the box's own completion: it has to find the list it completes from.
        connect(m_pBox, &QLineEdit::textChanged, pCompleter, &CFolderCompleter::OnTextChanged);
        QAbstractItemView* pPopup = pCompleter->popup();
        pPopup->installEventFilter(new CEnterConfirms(*this, *pPopup));
        pRow->addWidget(pLabel);
        pRow->addWidget(m_pBox, 1);

        m_pTypingPause = new QTimer(this);
        m_pTypingPause->setSingleShot(true);
        m_pTypingPause->setInterval(TYPING_PAUSE_MS);
        connect(m_pTypingPause, &QTimer::timeout, this,
                [this] { Apply(m_logic.OnTypingPaused()); });
        // textChanged, not textEdited: a completion the user accepts counts as typing too.
        connect(m_pBox, &QLineEdit::textChanged, this, [this](const QString& text) {
            if (!m_bSettingBox) {
                Apply(m_logic.OnTextEdited(ToPath(text)));
                m_pTypingPause->start();
            }
        });
    } else {
        pRow->addStretch(1);
    }
    // The home folder one step away, as in the desktop's file choosers; off the Tab chain, so
    // that the box, the tree and the buttons below stay one Tab apart.
    auto* pHome = new CInstantButton(QStringLiteral("&Home"), this);
    pHome->setObjectName(QStringLiteral("home"));
    pHome->setToolTip(QDir::homePath());
    pHome->setFocusPolicy(Qt::NoFocus);
    pHome->setAutoDefault(false);
    connect(pHome, &QPushButton::clicked, this, [this] { Apply(m_logic.OnHomeAsked()); });
    auto* pHomeKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Home), this);
    connect(pHomeKey, &QShortcut::activated, pHome, &QPushButton::click);
    pRow->addWidget(pHome);
    static_cast<QVBoxLayout*>(layout())->addLayout(pRow);
}

void CFolderChooserWindow::BuildTree() {
    // Before the tree's own: when the rows that hold the highlight go, the tree moves its cursor
    // to a neighbour, and that is no folder anyone chose.
    connect(m_pModel, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            &CFolderChooserWindow::OnRowsAboutToBeRemoved);
    m_pTree = new CFolderTree(*m_pModel, this);
    m_pTree->setObjectName(QStringLiteral("folderTree"));
    m_pTree->setAccessibleName(QStringLiteral("Folders"));
    m_pTree->setMinimumHeight(m_pTree->fontMetrics().height() * TREE_MINIMUM_ROWS);
    connect(m_pModel, &QAbstractItemModel::rowsRemoved, this, [this] {
        m_bRemoving = false;
        if (!m_strGoneParent.empty()) {
            const std::string strParent = std::move(m_strGoneParent);
            m_strGoneParent.clear();
            m_bMoving = true;
            Apply(m_logic.OnHighlightGone(strParent));
            m_bMoving = false;
        }
    });
    if (m_bi.pidlRoot != nullptr) {
        std::string strRoot;
        if (SHGetPathFromIDListA(m_bi.pidlRoot, strRoot)) {
            m_pTree->setRootIndex(m_pModel->Reveal(strRoot, true));
        }
    }
    CNameEditor* pEditor = m_pTree->Editor();
    connect(pEditor, &CNameEditor::Committed, this,
            [this](const QString& name) { Apply(m_logic.OnRenameCommitted(ToPath(name))); });
    connect(pEditor, &CNameEditor::Cancelled, this, [this] { Apply(m_logic.OnRenameCancelled()); });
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
    connect(m_pModel, &CFolderModel::DirectoryLoaded, m_pKeepInView, keepInView);
    connect(m_pTree->verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this] { m_bFollowHighlight = false; });
    connect(m_pTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { OnCurrentChanged(current); });
    layout()->addWidget(m_pTree);
    static_cast<QVBoxLayout*>(layout())->setStretchFactor(m_pTree, 1);
    // Where no worker can be started, the folders read as empty, and this says why.
    auto* pTrouble = new QLabel(this);
    pTrouble->setObjectName(QStringLiteral("trouble"));
    pTrouble->setWordWrap(true);
    const auto showTrouble = [pTrouble](const QString& trouble) {
        pTrouble->setText(trouble);
        pTrouble->setVisible(!trouble.isEmpty());
    };
    showTrouble(m_pModel->Trouble());
    connect(m_pModel, &CFolderModel::TroubleChanged, pTrouble, showTrouble);
    layout()->addWidget(pTrouble);
}

void CFolderChooserWindow::BuildButtons() {
    auto* pButtons = new QHBoxLayout;
    // Its name is typed straight after it, often before a button's shortcut would have clicked.
    m_pNewFolder = new CInstantButton(QStringLiteral("&Make New Folder"), this);
    m_pNewFolder->setAutoDefault(false);
    m_pNewFolder->setEnabled(false);  // until a folder is highlighted
    connect(m_pNewFolder, &QPushButton::clicked, this,
            [this] { Apply(m_logic.OnMakeNewFolder()); });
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
    static_cast<QVBoxLayout*>(layout())->addLayout(pButtons);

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

void CFolderChooserWindow::FitScreen() {
    const QWidget* pOwner = parentWidget();
    const QScreen* pScreen =
        pOwner != nullptr ? pOwner->screen() : QGuiApplication::primaryScreen();
    const QSize minimum = layout()->totalMinimumSize();
    const QFontMetrics metrics = fontMetrics();
    const QSize wanted(metrics.averageCharWidth() * WANTED_COLUMNS,
                       metrics.lineSpacing() * WANTED_LINES);
    if (pScreen == nullptr) {
        resize(wanted.expandedTo(minimum));
        return;
    }
    const QRect available = pScreen->availableGeometry();
    setMinimumSize(minimum.boundedTo(available.size()));
    resize(FitChooserSize(wanted, minimum, available));
}
