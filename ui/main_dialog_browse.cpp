// "...": the file keeps its name and moves into the folder the user chooses.
#include "framework/shell_folder.h"
#include "ui/folder_browser.h"
#include "ui/main_dialog.h"
#include "ui/split_path.h"

inline constexpr unsigned BROWSE_FLAGS =
    BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT | BIF_EDITBOX | BIF_VALIDATE | BIF_NEWDIALOGSTYLE;

void CTestFileDlg::OnBrowse() {
    UpdateData(true);
    // Taken before the chooser opens.
    const PathNameParts parts = SplitPathName(m_strFilename);

    // The start folder goes in with the chooser, which selects it once it is open.
    CStartFolderBrowser browser(this, 0, m_strFolder);
    browser.SetFlags(BROWSE_FLAGS);
    if (!browser.Browse()) {
        return;
    }
    m_strFolder = browser.GetDisplayName();
    // Appended as it stands: the root gives "//name", which names the same file.
    m_strFilename = m_strFolder + "/" + parts.strName + parts.strExtension;
    UpdateData(false);
}
