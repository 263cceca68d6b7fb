// Our folder chooser: a tree of folders, a box for a typed path, a status line that the program
// fills, and OK, Cancel, Home and "Make New Folder". It runs modally and talks to the program
// through the browse callback of its description record. The decisions are the logic's: this
// window turns what the user and the program do into its events and its commands into widgets.
#pragma once

#include <QDialog>
#include <QSize>
#include <string>

#include "framework/chooser/folder_chooser_logic.h"
#include "framework/chooser/folder_probe.h"
#include "framework/shell_folder.h"

class CFolderModel;
class CHeldKeys;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QRect;
class QTimer;
class CFolderTree;
class CStatusLine;

inline constexpr char FOLDER_CHOOSER_CAPTION[] = "Choose a Folder";

// The chooser's size: what it would like, but never past the screen's free area, and never
// below what it needs to be used.
QSize FitChooserSize(QSize wanted, QSize minimum, const QRect& available);

class CFolderChooserWindow final : public QDialog,
                                   public IFolderChooserWindow,
                                   private IFolderRows {
    Q_OBJECT

public:
    CFolderChooserWindow(BROWSEINFOA& bi, QWidget* pOwner);

    // Runs modally: the confirmed folder's list (the caller's to release), or null on cancel.
    LPITEMIDLIST Run();

    void SetStatusText(const std::string& strText) override;
    void EnableOK(bool bEnable) override;
    void SetSelection(const std::string& strPath) override;

protected:
    void accept() override;  // OK or Enter: confirms what the box or the highlight names
    void showEvent(QShowEvent* pEvent) override;

private:
    bool CanShow(const std::string& strPath) override;
    std::string TopRow() override;

    void BuildBoxRow();
    void BuildTree();
    void BuildButtons();
    void FitScreen();
    void Apply(const CFolderChooserLogic::Commands& commands);
    void Apply(const ChooserCommand& command);
    void Notify(unsigned uMsg, LPARAM lParam);
    void OnCurrentChanged(const QModelIndex& current);
    void OnRowsAboutToBeRemoved(const QModelIndex& parent, int nFirst, int nLast);
    void KeepWantedInView();
    void SetBox(const std::string& strText, bool bSelectAll);
    FolderChange Made(const FolderChange& change);
    void Finish(const std::string& strPath);

    BROWSEINFOA& m_bi;
    CFolderModel* m_pModel;  // shared by every run: it stays warm
    CFolderProbe m_probe;
    CFolderChooserLogic m_logic;
    CStatusLine* m_pStatus = nullptr;
    QLineEdit* m_pBox = nullptr;  // only with BIF_EDITBOX
    CFolderTree* m_pTree = nullptr;
    QPushButton* m_pNewFolder = nullptr;
    QPushButton* m_pOk = nullptr;
    QTimer* m_pTypingPause = nullptr;
    QTimer* m_pKeepInView = nullptr;
    CHeldKeys* m_pHeldKeys;  // while the worker makes or renames a folder

    bool m_bInitialised = false;
    bool m_bSettingBox = false;
    bool m_bMoving = false;               // the cursor moves at the logic's word, not the user's
    bool m_bRemoving = false;             // rows are being taken away
    bool m_bFollowHighlight = false;      // until the user scrolls
    std::string m_strGoneParent;          // where the highlight goes once its rows are gone
    std::string m_strFound;               // the folder the probe has just found
    LPITEMIDLIST m_pidlResult = nullptr;  // made by Finish inside the run, handed out by Run
};
