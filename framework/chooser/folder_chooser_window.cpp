/*
 * Runs the modal folder chooser between three parties: the widgets, the program's callback and the
 * logic. User and program events go to m_logic, and the commands it returns go through Apply,
 * which turns them into widget changes, probe questions, worker jobs or callback messages. The
 * callback may call SetSelection or EnableOK in turn, so one Apply can run inside another. Flags
 * tell the chooser's own changes from the user's: m_bMoving and m_bRemoving for the tree's cursor,
 * m_bSettingBox for the box.
 */
#include "framework/chooser/folder_chooser_window.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <new>

#include "framework/chooser/chooser_widgets.h"
#include "framework/chooser/folder_model.h"
#include "framework/chooser/folder_operations.h"
#include "framework/chooser/folder_tree.h"
#include "framework/chooser/held_keys.h"
#include "framework/dialog.h"
#include "framework/message_box.h"
#include "framework/qt/nested_loop.h"
#include "framework/win_app.h"

LPITEMIDLIST CFolderChooserWindow::Run() {
    RunNestedLoop(*this);
    // The list is handed out once: clearing the member leaves the caller as its only holder.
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
    // The callback goes first, so a folder it selects is known to the logic before OnShown falls
    // back to the top one.
    Notify(BFFM_INITIALIZED, 0);
    Apply(m_logic.OnShown());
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
    m_pStatus->SetPath(QString::fromStdString(strText));
}

void CFolderChooserWindow::EnableOK(bool bEnable) {
    Apply(m_logic.OnEnableOkAsked(bEnable));
}

void CFolderChooserWindow::SetSelection(const std::string& strPath) {
    Apply(m_logic.OnSelectionAsked(strPath));
}

void CFolderChooserWindow::accept() {
    // A pause still running would report typing after the confirmation. The dialog stays open
    // here; it closes when the logic answers with Finish.
    if (m_pTypingPause != nullptr) {
        m_pTypingPause->stop();
    }
    Apply(m_logic.OnConfirm());
}

bool CFolderChooserWindow::CanShow(const std::string& strPath) {
    // A folder the probe has just found gets its row before the listing that holds it comes.
    const bool bFound = strPath == m_strFound;
    // m_strFound is set only while a probe answer is being applied, so at other times a path must
    // get its row without that help.
    if (m_pModel->Reveal(strPath, bFound).isValid()) {
        return true;
    }
    if (!IsInsideHiddenFolder(strPath)) {
        return false;
    }
    // Asked for by name: the hidden folders show, as the path runs through one.
    m_pModel->SetShowHidden(true);
    return m_pModel->Reveal(strPath, bFound).isValid();
}

std::string CFolderChooserWindow::TopRow() {
    return m_pTree->TopRow();
}

void CFolderChooserWindow::Apply(const CFolderChooserLogic::Commands& commands) {
    for (const ChooserCommand& command : commands) {
        Apply(command);
    }
}

void CFolderChooserWindow::Apply(const ChooserCommand& command) {
    using Kind = ChooserCommand::Kind;
    switch (command.kind) {
        case Kind::Ask:
            m_probe.Ask(command.strText);
            break;
        case Kind::Forget:
            m_probe.Forget();
            break;
        case Kind::Highlight: {
            // Restored rather than set to false: KeepWantedInView has the flag set around its own
            // Apply, and later moves there must not count as the user's.
            const bool bWasMoving = m_bMoving;
            m_bMoving = true;
            m_bFollowHighlight = true;
            m_pTree->Show(m_pTree->IndexOf(command.strText));
            m_bMoving = bWasMoving;
            break;
        }
        case Kind::Expand:
            m_pTree->expand(m_pTree->IndexOf(command.strText));
            break;
        case Kind::SetBox:
            SetBox(command.strText, command.bFlag);
            break;
        case Kind::SelChanged: {
            // The list lives only as long as the callback; a program that wants to keep it has to
            // copy it.
            LPITEMIDLIST pidl = ILCreateFromPath(command.strText);
            Notify(BFFM_SELCHANGED, reinterpret_cast<LPARAM>(pidl));
            ILFree(pidl);
            break;
        }
        case Kind::ValidateFailed:
            Notify(BFFM_VALIDATEFAILEDA, reinterpret_cast<LPARAM>(command.strText.c_str()));
            break;
        case Kind::EnableOk:
            m_pOk->setEnabled(command.bFlag);
            break;
        case Kind::EnableNewFolder:
            m_pNewFolder->setEnabled(command.bFlag);
            break;
        case Kind::Finish:
            Finish(command.strText);
            break;
        case Kind::MakeFolder:
            // Keys are held from before the request until the answer's commands have run, so a
            // name editor opened by BeginRename is there to receive them.
            m_pHeldKeys->Hold();
            m_pModel->MakeFolderIn(command.strText, [this](const FolderChange& made) {
                Apply(m_logic.OnFolderMade(Made(made)));
                m_pHeldKeys->Deliver();
            });
            break;
        case Kind::BeginRename:
            m_pTree->BeginRename(command.strText);
            break;
        case Kind::RenameFolder:
            m_pHeldKeys->Hold();
            m_pModel->RenameFolder(command.strText, command.strName,
                                   [this](const FolderChange& renamed) {
                                       Apply(m_logic.OnFolderRenamed(Made(renamed)));
                                       m_pHeldKeys->Deliver();
                                   });
            break;
        case Kind::Refuse:
            ShowMessageBox({this, command.strText, FOLDER_CHOOSER_CAPTION, MB_ICONEXCLAMATION});
            break;
    }
}

FolderChange CFolderChooserWindow::Made(const FolderChange& change) {
    // Ours: its row shows at once, and the listing that has it follows.
    if (change.strRefusal.empty()) {
        // Runs before the logic hears of the change, so the row is there when the logic asks to
        // highlight it.
        m_pModel->Reveal(change.strPath, true);
    }
    return change;
}

void CFolderChooserWindow::SetBox(const std::string& strText, bool bSelectAll) {
    if (m_pBox == nullptr) {
        return;
    }
    // setText emits textChanged at once; without the flag, the logic's own text would come back as
    // typing and start the pause.
    m_bSettingBox = true;
    m_pBox->setText(FromPath(strText));
    m_bSettingBox = false;
    if (bSelectAll || m_pBox->hasFocus()) {
        m_pBox->selectAll();
    }
}

void CFolderChooserWindow::OnCurrentChanged(const QModelIndex& current) {
    if (m_bMoving || m_bRemoving) {
        return;  // the logic's own move, or the tree's on the way out of removed rows
    }
    const CFolderChooserLogic::Move move = m_pTree->IsTakingFocus()
                                               ? CFolderChooserLogic::Move::FocusTaken
                                               : CFolderChooserLogic::Move::User;
    // Only a move by the user ends the following; the tree taking the focus leaves it on.
    if (move == CFolderChooserLogic::Move::User) {
        m_bFollowHighlight = false;
    }
    Apply(m_logic.OnHighlightMoved(m_pTree->PathOf(current), move));
}

void CFolderChooserWindow::OnRowsAboutToBeRemoved(const QModelIndex& parent, int nFirst,
                                                  int nLast) {
    m_bRemoving = true;
    // The cursor's row rather than a look-up by path: no file-system call in here.
    for (QModelIndex index = m_pTree->currentIndex(); index.isValid(); index = index.parent()) {
        if (index.parent() == parent && index.row() >= nFirst && index.row() <= nLast) {
            m_strGoneParent = parent.isValid() ? m_pModel->PathOf(parent) : "/";
            return;
        }
    }
}

void CFolderChooserWindow::KeepWantedInView() {
    if (m_logic.Wanted().empty()) {
        return;
    }
    // Covers the whole list, since expanding or revealing may also move the cursor.
    m_bMoving = true;
    Apply(m_logic.OnTreeChanged());
    m_bMoving = false;
    m_pTree->PlaceEditor();
    if (m_bFollowHighlight) {
        m_pTree->scrollTo(m_pTree->currentIndex());
        m_pTree->ShowRowStart(m_pTree->currentIndex());
    }
}

void CFolderChooserWindow::Finish(const std::string& strPath) {
    // The first result stands; another would overwrite a list not yet handed out.
    if (m_pidlResult != nullptr) {
        return;
    }
    m_pidlResult = ILCreateFromPath(strPath);
    if (m_bi.pszDisplayName != nullptr) {
        *m_bi.pszDisplayName = ILDisplayName(m_pidlResult);
    }
    // The base class's accept, which ends the run; this class's own would ask the logic to confirm
    // again.
    QDialog::accept();
}
