// Our folder chooser: a tree of folders, a box for a typed path, a status line that the program
// fills, and OK, Cancel and "Make New Folder". It runs modally and talks to the program through
// the browse callback of its description record.
#pragma once

#include <QDialog>
#include <QString>
#include <string>

#include "framework/folder_probe.h"
#include "framework/shell_folder.h"

class QFileSystemModel;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QTimer;
class CFolderTree;

inline constexpr char FOLDER_CHOOSER_CAPTION[] = "Choose a Folder";
class CFolderChooserWindow final : public QDialog, public IFolderChooserWindow {
    Q_OBJECT

public:
    CFolderChooserWindow(BROWSEINFOA& bi, QWidget* pOwner);

    // Runs modally: the confirmed folder's list (the caller's to release), or null on cancel.
    LPITEMIDLIST Run();

    void SetStatusText(const std::string& strText) override;
    void EnableOK(bool bEnable) override;
    void SetSelection(const std::string& strPath) override;

    // Renames the folder just made, from its in-place editor; shows a box when refused.
    void RenameNewFolder(const std::string& strFrom, const std::string& strName);

protected:
    void accept() override;  // OK or Enter: confirms what the box or the highlight names
    void showEvent(QShowEvent* pEvent) override;

private:
    enum class Source { User, Text, Request };
    enum class Question { None, Selection, Typed, Confirm };

    void BuildWidgets();
    void Notify(unsigned uMsg, LPARAM lParam);
    void OnCurrentChanged(const QModelIndex& current);
    void OnBoxTextChanged();
    void OnProbeAnswer(const std::string& strPath, bool bIsFolder);
    bool Highlight(const std::string& strPath, Source source);
    void HighlightTopIfNone();
    void KeepWantedInView();
    void OnNameEditorClosed();
    void Finish(const std::string& strPath);
    void MakeNewFolder();
    std::string TypedPath() const;
    void ShowRefusal(const std::string& strText);

    BROWSEINFOA& m_bi;
    QFileSystemModel* m_pModel;  // shared by every run: it stays warm, and never waits at close
    QLabel* m_pTitle = nullptr;
    QLabel* m_pStatus = nullptr;
    QLineEdit* m_pBox = nullptr;  // only with BIF_EDITBOX
    CFolderTree* m_pTree = nullptr;
    QPushButton* m_pNewFolder = nullptr;
    QPushButton* m_pOk = nullptr;
    QTimer* m_pTypingPause = nullptr;
    QTimer* m_pKeepInView = nullptr;

    CFolderProbe m_probe;
    Question m_question = Question::None;
    Source m_source = Source::User;
    bool m_bInitialised = false;
    bool m_bSettingBox = false;
    bool m_bFollowHighlight = false;
    bool m_bModelChanging = false;  // rows are being taken away
    bool m_bEditWanted = false;     // the new folder's name is being typed
    std::string m_strWanted;        // the folder last asked for, until the user moves on
    Source m_wantedSource = Source::User;
    std::string m_strHighlighted;         // the path last reported as selected
    LPITEMIDLIST m_pidlResult = nullptr;  // made by Finish inside the run, handed out by Run
};
