// The chooser over a folder that holds a mount that never answers: the folder model's worker
// and the probe both wait on it, the user cancels, and the program must end at once.
// Usage: vantor_chooser_exit_check FOLDER [MODE] (FOLDER/mnt is the mount). MODE:
//   (none)  the folder opened in the tree, then a question about a path inside the mount;
//   probe   only the question, as the first call to meet the mount;
//   list    the mount opened in the tree, the first call to meet it a listing;
//   mkdir   a new folder made on the mount (on the GUI thread before), then Esc;
//   probe5  five questions about the mount: no thread and no process more per question;
//   nproc   FOLDER asked for with no process to spare (RLIMIT_NPROC at our own threads, run
//           as a user that it binds): the chooser says that nothing can be read, works on;
//   strace  no mount: FOLDER/a highlighted, opened and asked about, a folder made in it and
//           named "named", typed into the box; the process tracer watches what we call.
// Exit status: 0 the chooser closed and the program ends; 3 a thread or process per question;
// 4 no word of why nothing can be read; 5 the folder was not made and named; 6 Esc after Make New
// Folder on the mount did not close the chooser.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWidget>
#include <algorithm>
#include <string>

#include "framework/shell_folder.h"
#include "tests/support/process_census.h"

namespace {

constexpr int CANCEL_AFTER_MS = 1500;

std::string g_strFolder;
enum class Mode { Both, Probe, List, MakeFolder, FiveQuestions, NoProcess, Traced };
Mode g_mode = Mode::Both;
int g_nStatus = 0;
int g_nThreadsBefore = 0;
bool g_bNamed = false;

QWidget* Chooser() {
    return QApplication::activeModalWidget();
}

void Click(const QString& text) {
    for (QPushButton* pButton : Chooser()->findChildren<QPushButton*>()) {
        if (pButton->text() == text) {
            pButton->click();
        }
    }
}

void AskFiveTimes() {
    g_nThreadsBefore = CountEntries("/proc/self/task");
    for (int n = 1; n <= 5; ++n) {
        QTimer::singleShot(50 * n, [n] {
            if (QWidget* pChooser = Chooser()) {
                auto* pBox = pChooser->findChild<QLineEdit*>(QStringLiteral("folderBox"));
                pBox->setText(QString::fromStdString(g_strFolder + "/mnt/q" + std::to_string(n)));
                QMetaObject::invokeMethod(pChooser, "accept");  // looked up as OK does
            }
        });
    }
    QTimer::singleShot(600, [] {
        // The worker is the one child.
        if (CountEntries("/proc/self/task") > g_nThreadsBefore || Children() > 1) {
            g_nStatus = 3;
        }
    });
}

int OnChooserEvent(HWND hwnd, unsigned uMsg, LPARAM lParam, LPARAM) {
    const std::string strOpened = g_mode == Mode::List         ? g_strFolder + "/mnt"
                                  : g_mode == Mode::MakeFolder ? g_strFolder + "/mnt"
                                  : g_mode == Mode::Traced     ? g_strFolder + "/a"
                                                               : g_strFolder;
    if (uMsg == BFFM_INITIALIZED) {
        if (g_mode == Mode::FiveQuestions) {
            AskFiveTimes();
        } else {
            hwnd->SetSelection(g_mode == Mode::Probe ? g_strFolder + "/mnt/inside" : strOpened);
        }
    } else if (uMsg == BFFM_SELCHANGED && g_mode != Mode::NoProcess) {
        std::string strPath;
        if (!SHGetPathFromIDListA(reinterpret_cast<LPCITEMIDLIST>(lParam), strPath)) {
            return 0;
        }
        if (strPath == strOpened && g_mode != Mode::MakeFolder) {
            auto* pTree = Chooser()->findChild<QTreeView*>();
            pTree->expand(pTree->currentIndex());
            if (g_mode == Mode::Both) {
                hwnd->SetSelection(g_strFolder + "/mnt/inside");
            }
        }
        if (strPath == strOpened && (g_mode == Mode::MakeFolder || g_mode == Mode::Traced)) {
            QTimer::singleShot(50, [] { Click(QStringLiteral("&Make New Folder")); });
        }
        if (strPath == strOpened && g_mode == Mode::MakeFolder) {
            // The folder never comes: Esc, held for its name a moment, still closes the chooser.
            QTimer::singleShot(
                300, [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); });
        }
        if (g_mode == Mode::Traced && strPath == strOpened + "/New Folder") {
            // The name typed in place, then a path typed into the box and looked up.
            QTimer::singleShot(50, [] {
                QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("named"));
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            });
        }
        if (g_mode == Mode::Traced && strPath == strOpened + "/named") {
            g_bNamed = true;
            auto* pBox = Chooser()->findChild<QLineEdit*>(QStringLiteral("folderBox"));
            QTest::keyClicks(pBox, QStringLiteral("/b"));
        }
    }
    return 0;
}

// As the user finds it: a line saying why the folders read as empty.
void CheckTroubleShown() {
    const auto* pTrouble = Chooser()->findChild<QLabel*>(QStringLiteral("trouble"));
    if (pTrouble == nullptr || pTrouble->isHidden() ||
        !pTrouble->text().startsWith(QStringLiteral("No process could be started"))) {
        g_nStatus = 4;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        return 2;
    }
    g_strFolder = argv[1];
    if (argc == 3) {
        const std::string strMode = argv[2];
        const std::pair<const char*, Mode> modes[] = {
            {"probe", Mode::Probe},      {"list", Mode::List},
            {"mkdir", Mode::MakeFolder}, {"probe5", Mode::FiveQuestions},
            {"nproc", Mode::NoProcess},  {"strace", Mode::Traced}};
        const auto found = std::find_if(std::begin(modes), std::end(modes),
                                        [&](const auto& mode) { return strMode == mode.first; });
        if (found == std::end(modes)) {
            return 2;
        }
        g_mode = found->second;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (g_mode == Mode::NoProcess) {
        const auto nThreads = static_cast<rlim_t>(CountEntries("/proc/self/task"));
        const rlimit limit{nThreads, nThreads};
        if (::setrlimit(RLIMIT_NPROC, &limit) != 0) {
            return 2;
        }
    }
    std::string strName;
    BROWSEINFOA bi{};
    bi.pszDisplayName = &strName;
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX;
    bi.lpfn = OnChooserEvent;
    const bool bLong = g_mode == Mode::Traced || g_mode == Mode::MakeFolder;
    QTimer::singleShot(bLong ? 4 * CANCEL_AFTER_MS : CANCEL_AFTER_MS, [] {
        if (QWidget* pChooser = Chooser()) {
            if (g_mode == Mode::NoProcess) {
                CheckTroubleShown();
            }
            if (g_mode == Mode::MakeFolder) {
                g_nStatus = 6;  // Esc did not close it
            }
            pChooser->close();
        }
    });
    LPITEMIDLIST pidl = SHBrowseForFolderA(&bi);
    ILFree(pidl);
    if (g_mode == Mode::Traced && !g_bNamed) {
        return 5;
    }
    return g_nStatus != 0 ? g_nStatus : pidl == nullptr ? 0 : 1;
}
