// The chooser over a folder that holds a mount that never answers: the folder model's worker
// and the probe both wait on it, the user cancels, and the program must end at once.
// Usage: vantor_chooser_exit_check FOLDER [probe|list] (FOLDER/mnt is the mount; with "probe",
// only the probe is asked, as the first to meet the mount; with "list", the mount is opened in the
// tree, and the folder model is the first to list it).
#include <QApplication>
#include <QTimer>
#include <QTreeView>
#include <QWidget>
#include <string>

#include "framework/shell_folder.h"

namespace {

constexpr int CANCEL_AFTER_MS = 1500;

std::string g_strFolder;
enum class Mode { Both, Probe, List } g_mode = Mode::Both;

// Highlights the folder and opens it, so that the folder model's worker looks at the mount;
// then asks the probe about a path inside it. Or highlights the mount and opens it.
int OnChooserEvent(HWND hwnd, unsigned uMsg, LPARAM lParam, LPARAM) {
    const std::string strOpened = g_mode == Mode::List ? g_strFolder + "/mnt" : g_strFolder;
    if (uMsg == BFFM_INITIALIZED) {
        hwnd->SetSelection(g_mode == Mode::Probe ? g_strFolder + "/mnt/inside" : strOpened);
    } else if (uMsg == BFFM_SELCHANGED) {
        std::string strPath;
        if (SHGetPathFromIDListA(reinterpret_cast<LPCITEMIDLIST>(lParam), strPath) &&
            strPath == strOpened) {
            auto* pTree = QApplication::activeModalWidget()->findChild<QTreeView*>();
            pTree->expand(pTree->currentIndex());
            if (g_mode == Mode::Both) {
                hwnd->SetSelection(g_strFolder + "/mnt/inside");
            }
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        return 2;
    }
    g_strFolder = argv[1];
    if (argc == 3) {
        const std::string strMode = argv[2];
        if (strMode != "probe" && strMode != "list") {
            return 2;
        }
        g_mode = strMode == "probe" ? Mode::Probe : Mode::List;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::string strName;
    BROWSEINFOA bi{};
    bi.pszDisplayName = &strName;
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX;
    bi.lpfn = OnChooserEvent;
    QTimer::singleShot(CANCEL_AFTER_MS, [] {
        if (QWidget* pChooser = QApplication::activeModalWidget()) {
            pChooser->close();
        }
    });
    LPITEMIDLIST pidl = SHBrowseForFolderA(&bi);
    ILFree(pidl);
    return pidl == nullptr ? 0 : 1;
}
