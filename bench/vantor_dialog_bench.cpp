// vantor-dialog-bench: the creation run as the main dialog does it, on Qt's offscreen platform.
// The form is filled in and "&Create" clicked from inside the dialog's modal loop, as a user
// would; only the click is timed, so that "seconds" compares straight with vantor-bench's.
// Boxes become lines on stderr; the last line on stdout is a JSON report.

#include <sys/stat.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "bench/bench_args.h"
#include "res/unit_texts.h"
#include "core/core.h"
#include "framework/dialog_builder.h"
#include "framework/message_box.h"
#include "framework/win_app.h"
#include "platform/posix_file_system.h"
#include "res/resource.h"
#include "ui/main_dialog.h"

namespace {

constexpr int EXIT_RUN_ERROR = 1;
constexpr int EXIT_USAGE = 2;

// Long enough for a loaded machine; the offscreen platform exposes at once.
constexpr int EXPOSE_TIMEOUT_MS = 10000;

class CBenchApp final : public CWinApp {
public:
    CBenchApp() : CWinApp("vantor-dialog-bench") {}
};

// The boxes the run raised; each was answered in place of the user, so none waited.
struct BoxTally {
    uint64_t nQuestions = 0;
    uint64_t nErrors = 0;
};

// Counts the bar's paints: what the run costs beyond the headless one is mostly these.
class CPaintCounter final : public QObject {
public:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
        if (pEvent->type() == QEvent::Paint) {
            ++nPaints;
        }
        return QObject::eventFilter(pWatched, pEvent);
    }

    uint64_t nPaints = 0;
};

template <class TWidget>
TWidget* FindControl(QWidget& window, int nId) {
    return window.findChild<TWidget*>(ControlObjectName(nId));
}

// Lets the window be exposed and painted first: its first paint is not part of the run.
bool SettleWindow(QWidget& window) {
    QElapsedTimer waited;
    waited.start();
    while (window.windowHandle() == nullptr || !window.windowHandle()->isExposed()) {
        if (waited.elapsed() > EXPOSE_TIMEOUT_MS) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    QCoreApplication::processEvents();
    return true;
}

// Runs inside the modal loop: fills in the form, times the click on "&Create", closes.
// Returns why it could not, or nothing.
std::optional<std::string> DriveDialog(CTestFileDlg& dlg, const BenchArgs& args, double& seconds,
                                       uint64_t& nBarPaints) {
    QWidget* pWindow = dlg.GetWidget();
    if (pWindow == nullptr || !SettleWindow(*pWindow)) {
        return "the dialog's window did not show";
    }
    auto* pFilename = FindControl<QLineEdit>(*pWindow, IDC_FILENAME);
    auto* pSize = FindControl<QLineEdit>(*pWindow, IDC_SIZE);
    auto* pUnit = FindControl<QComboBox>(*pWindow, IDC_UNIT);
    auto* pRandom = FindControl<QCheckBox>(*pWindow, IDC_RANDOM);
    auto* pQuick = FindControl<QCheckBox>(*pWindow, IDC_QUICK);
    auto* pCreate = FindControl<QPushButton>(*pWindow, IDOK);
    auto* pClose = FindControl<QPushButton>(*pWindow, IDCANCEL);
    auto* pBar = FindControl<QWidget>(*pWindow, IDC_PROGRESS);
    if (pFilename == nullptr || pSize == nullptr || pUnit == nullptr || pRandom == nullptr ||
        pQuick == nullptr || pCreate == nullptr || pClose == nullptr || pBar == nullptr) {
        return "a control of the dialog is missing";
    }

    pFilename->setText(QString::fromStdString(args.form.strFilename));
    pSize->setText(QString::number(args.form.dwSize));
    pUnit->setCurrentIndex(args.form.nUnit);
    emit pUnit->activated(args.form.nUnit);
    // Random first: Quick Create ticks it as well, and a second click would clear it.
    if (args.form.bRandom && !pRandom->isChecked()) {
        pRandom->click();
    }
    if (args.form.bQuick && !pQuick->isChecked()) {
        pQuick->click();
    }
    // Their repaints are over before the click, as they would be for a user.
    QCoreApplication::processEvents();

    CPaintCounter paints;
    pBar->installEventFilter(&paints);
    const auto start = std::chrono::steady_clock::now();
    pCreate->click();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    pBar->removeEventFilter(&paints);
    nBarPaints = paints.nPaints;

    pClose->click();
    if (pWindow->isVisible()) {
        dlg.EndDialog(IDCANCEL);  // whatever Close did, the bench must not stay in the loop
    }
    return std::nullopt;
}

std::optional<uint64_t> FileLength(const std::string& strPath) {
    struct stat info {};
    if (::stat(strPath.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(info.st_size);
}

}  // namespace

int main(int argc, char** argv) {
    BenchArgs args;
    if (const std::optional<std::string> strError = ParseArgs(argc, argv, args)) {
        std::fprintf(stderr, "vantor-dialog-bench: %s\n", strError->c_str());
        std::fprintf(stderr,
                     "usage: vantor-dialog-bench [--random] [--quick] [--yes] SIZE {%s} PATH\n",
                     UnitTextList().c_str());
        return EXIT_USAGE;
    }

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Qt gets the program's name only, as the program's own entry point gives it.
    int nQtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication application(nQtArgc, qtArgv);
    CBenchApp app;
    IgnoreFileSizeSignal();

    BoxTally boxes;
    SetMessageBoxAnswerer([&](const MessageBoxCall& call) {
        if ((call.nType & 0x0F) == MB_YESNO) {
            std::fprintf(stderr, "Question: %s\n", call.strText.c_str());
            ++boxes.nQuestions;
            return args.bYes ? IDYES : IDNO;
        }
        std::fprintf(stderr, "Error: %s\n", call.strText.c_str());
        ++boxes.nErrors;
        return IDOK;
    });

    CTestFileDlg dlg;
    app.m_pMainWnd = &dlg;
    double seconds = 0.0;
    uint64_t nBarPaints = 0;
    std::optional<std::string> strFailure = "the dialog's loop never ran";
    QTimer::singleShot(0, [&] { strFailure = DriveDialog(dlg, args, seconds, nBarPaints); });
    const intptr_t nResult = dlg.DoModal();
    app.m_pMainWnd = nullptr;
    SetMessageBoxAnswerer({});
    if (nResult == -1) {
        strFailure = "the dialog's template is missing";
    }
    if (strFailure) {
        std::fprintf(stderr, "vantor-dialog-bench: %s\n", strFailure->c_str());
        return EXIT_RUN_ERROR;
    }

    // The form as the dialog read it for the run, which derives the same total from it.
    std::optional<uint64_t> total;
    if (dlg.m_nUnit >= 0 && static_cast<std::size_t>(dlg.m_nUnit) < g_unitMultipliers.size()) {
        total = TotalBytes(dlg.m_dwSize, dlg.m_nUnit);
    }
    const std::optional<uint64_t> length = FileLength(args.form.strFilename);
    std::optional<double> mbps;
    if (total && seconds > 0.0) {
        mbps = static_cast<double>(*total) / seconds / 1e6;
    }

    std::printf("{\"total\": %s, \"length\": %s, \"questions\": %" PRIu64 ", \"errors\": %" PRIu64
                ", \"bar_paints\": %" PRIu64 ", \"seconds\": %s, \"mbps\": %s}\n",
                JsonNumber(total).c_str(), JsonNumber(length).c_str(), boxes.nQuestions,
                boxes.nErrors, nBarPaints, JsonReal(seconds).c_str(), JsonReal(mbps).c_str());
    std::fflush(stdout);
    return boxes.nErrors == 0 ? 0 : EXIT_RUN_ERROR;
}
