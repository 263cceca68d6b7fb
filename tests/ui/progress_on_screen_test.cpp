// What the progress bar's widget shows, not only what its control holds: the bar on screen
// keeps up with every run's range and position, before each box and when the run ends.
#include <signal.h>
#include <sys/resource.h>

#include <QGroupBox>
#include <QImage>
#include <QPaintEvent>
#include <QRegion>
#include <QScreen>
#include <QStyleFactory>
#include <QTest>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "core/creation_run.h"
#include "framework/qt/event_pump.h"
#include "tests/support/main_dialog_fixture.h"
#include "tests/support/style_scope.h"

namespace {

struct BarState {
    int nLower, nUpper, nPos;
    bool operator==(const BarState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const BarState& state) {
    return out << state.nLower << ".." << state.nUpper << " at " << state.nPos;
}

BarState InControl(const CDialog& dlg) {
    BarState state{};
    const auto* pProgress = dlg.GetDlgItemAs<CProgressCtrl>(IDC_PROGRESS);
    pProgress->GetRange(state.nLower, state.nUpper);
    state.nPos = pProgress->GetPos();
    return state;
}

// What the bar shows on screen: the control's state at the bar's last paint, as the bar reads
// it whenever it paints; nothing before its first paint.
class CBarOnScreen final : public QObject {
public:
    explicit CBarOnScreen(const CDialog& dlg) : m_dlg(dlg) {
        Control<CProgressBarWidget>(dlg, IDC_PROGRESS)->installEventFilter(this);
    }

    bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
        if (pEvent->type() == QEvent::Paint) {
            m_shown = InControl(m_dlg);
        }
        return QObject::eventFilter(pWatched, pEvent);
    }

    BarState Shown() const { return m_shown.value_or(BarState{-1, -1, -1}); }

private:
    const CDialog& m_dlg;
    std::optional<BarState> m_shown;
};

void SetForm(const CDialog& dlg, const std::string& strPath, const QString& size, int nUnit,
             bool bQuick = false) {
    Control<QLineEdit>(dlg, IDC_FILENAME)->setText(QString::fromStdString(strPath));
    Control<QLineEdit>(dlg, IDC_SIZE)->setText(size);
    QComboBox* pUnit = Control<QComboBox>(dlg, IDC_UNIT);
    pUnit->setCurrentIndex(nUnit);
    emit pUnit->activated(nUnit);
    if (Control<QCheckBox>(dlg, IDC_QUICK)->isChecked() != bQuick) {
        QTest::mouseClick(Control<QCheckBox>(dlg, IDC_QUICK), Qt::LeftButton);
    }
}

// A file-size limit for the length of a scope; a write past it fails with EFBIG.
class CFileSizeLimit {
public:
    explicit CFileSizeLimit(rlim_t nBytes) {
        m_previousHandler = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limit = m_previous;
        limit.rlim_cur = nBytes;
        m_bSet = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~CFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        ::signal(SIGXFSZ, m_previousHandler);
    }
    CFileSizeLimit(const CFileSizeLimit&) = delete;
    CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;

    bool IsSet() const { return m_bSet; }

private:
    rlimit m_previous{};
    sighandler_t m_previousHandler;
    bool m_bSet = false;
};

constexpr BarState FIVE_MB_DONE{0, 156, 156};  // 5 * 1,024,000 bytes: 156 blocks and a tail

}  // namespace

TEST_F(MainDialogTest, TheBarOnScreenFollowsEveryRunAndEveryBox) {
    CBoxAnswers boxes({IDYES});
    std::vector<BarState> onScreenAtBox;
    std::vector<BarState> inControlAtBox;
    std::vector<bool> visibleAtBox;
    CTestFileDlg dlg;
    std::optional<CBarOnScreen> screen;
    boxes.onBox = [&](const MessageBoxCall&) {
        onScreenAtBox.push_back(screen->Shown());
        inControlAtBox.push_back(InControl(dlg));
        visibleAtBox.push_back(Bar(dlg)->isVisible());
    };
    RunModal(dlg, [&] {
        screen.emplace(dlg);
        const std::filesystem::path file = m_folder / "five.bin";
        SetForm(dlg, file.string(), "5", 2);
        QTest::keyClick(Size(dlg), Qt::Key_Return);
        ASSERT_EQ(std::filesystem::file_size(file), 5120000u);
        EXPECT_EQ(InControl(dlg), FIVE_MB_DONE);
        EXPECT_EQ(screen->Shown(), FIVE_MB_DONE);

        // A quick run over that file: the question, then the length alone. The bar shows the
        // last run's range and position all along, as the control keeps them.
        SetForm(dlg, file.string(), "1", 2, true);
        QTest::keyClick(Size(dlg), Qt::Key_Return);
        EXPECT_EQ(std::filesystem::file_size(file), 1024000u);
        EXPECT_EQ(screen->Shown(), FIVE_MB_DONE);

        // A file that cannot be opened: its error box over the same bar.
        SetForm(dlg, (m_folder / "missing" / "f.bin").string(), "1", 2, false);
        QTest::keyClick(Size(dlg), Qt::Key_Return);
        screen.reset();
    });
    EXPECT_EQ(boxes.Texts(),
              (std::vector<std::string>{OVERWRITE_QUESTION, "No such file or directory"}));
    EXPECT_EQ(onScreenAtBox, (std::vector<BarState>{FIVE_MB_DONE, FIVE_MB_DONE}));
    EXPECT_EQ(inControlAtBox, onScreenAtBox);
    EXPECT_EQ(visibleAtBox, (std::vector<bool>{true, true}));
}

TEST_F(MainDialogTest, ADiskFullBoxShowsTheBarWhereTheRunStopped) {
    // Room for five blocks and a little: the sixth block's write fails, then the tail's.
    const CFileSizeLimit limit(5 * 32768 + 1000);
    ASSERT_TRUE(limit.IsSet());
    CBoxAnswers boxes;
    std::vector<BarState> onScreenAtBox;
    CTestFileDlg dlg;
    std::optional<CBarOnScreen> screen;
    boxes.onBox = [&](const MessageBoxCall&) { onScreenAtBox.push_back(screen->Shown()); };
    RunModal(dlg, [&] {
        screen.emplace(dlg);
        SetForm(dlg, (m_folder / "full.bin").string(), "1", 2);  // 31 blocks and a tail
        QTest::keyClick(Size(dlg), Qt::Key_Return);
        EXPECT_EQ(screen->Shown(), InControl(dlg));
        screen.reset();
    });
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"File too large", "File too large"}));
    EXPECT_EQ(onScreenAtBox, (std::vector<BarState>{{0, 31, 5}, {0, 31, 5}}));
}

TEST_F(MainDialogTest, AMnemonicRunsItsCommandAtOnce) {
    CBoxAnswers boxes;
    CTestFileDlg dlg;
    RunModal(dlg, [&] {
        const std::filesystem::path file = m_folder / "alt-c.bin";
        SetForm(dlg, file.string(), "3", 1);
        // No wait after the key: a mnemonic that clicked only after an animation would leave
        // no file yet.
        QTest::keyClick(dlg.GetWidget(), Qt::Key_C, Qt::AltModifier);
        EXPECT_EQ(std::filesystem::file_size(file), 3072u);

        QTest::keyClick(dlg.GetWidget(), Qt::Key_R, Qt::AltModifier);
        EXPECT_TRUE(Random(dlg)->isChecked());
        EXPECT_EQ(QApplication::focusWidget(), Random(dlg));
    });
    EXPECT_TRUE(boxes.calls.empty());
}

namespace {

// Counts the paints each watched widget receives.
class CPaintTally final : public QObject {
public:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
        if (pEvent->type() == QEvent::Paint) {
            ++paints[pWatched];
        }
        return QObject::eventFilter(pWatched, pEvent);
    }
    std::map<QObject*, int> paints;
};

}  // namespace

TEST_F(MainDialogTest, AStepRepaintsTheBarAloneInEveryStyle) {
    for (const QString& style : QStyleFactory::keys()) {
        SCOPED_TRACE(style.toStdString());
        const CStyleScope styleScope(style);  // a style's polish may clear what the bar set
        CTestFileDlg dlg;
        RunModal(dlg, [&] {
            auto* pProgress = dlg.GetDlgItemAs<CProgressCtrl>(IDC_PROGRESS);
            pProgress->SetRange32(0, 100);
            pProgress->ShowWindow(SW_SHOWNORMAL);
            QCoreApplication::processEvents();
            CPaintTally tally;
            QWidget* const watched[] = {dlg.GetWidget(), Bar(dlg), Result(dlg),
                                        Control<QGroupBox>(dlg, IDC_STATIC)};
            for (QWidget* pWidget : watched) {
                pWidget->installEventFilter(&tally);
            }
            for (int nPos = 1; nPos <= 3; ++nPos) {
                pProgress->SetPos(nPos * 10);
                QCoreApplication::processEvents();
            }
            EXPECT_EQ(tally.paints[Bar(dlg)], 3);
            EXPECT_EQ(tally.paints[dlg.GetWidget()], 0);
            EXPECT_EQ(tally.paints[Result(dlg)], 0);
            EXPECT_EQ(tally.paints[watched[3]], 0);
            for (QWidget* pWidget : watched) {
                pWidget->removeEventFilter(&tally);
            }
        });
    }
}

namespace {

// The bar as the window's copy of it holds it, against the bar drawn afresh from its state.
// A repaint that left a strip out, or painted one from a stale width, shows as a difference.
QImage OnScreen(QWidget& bar) {
    const QPoint origin = bar.mapTo(bar.window(), QPoint(0, 0));
    return bar.screen()
        ->grabWindow(bar.window()->winId(), origin.x(), origin.y(), bar.width(), bar.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QImage DrawnAfresh(QWidget& bar) {
    return bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Keeps the region of each paint the bar takes.
class CPaintRegions final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* pEvent) override {
        if (pEvent->type() == QEvent::Paint) {
            regions.push_back(static_cast<QPaintEvent*>(pEvent)->region());
        }
        return false;
    }
    std::vector<QRegion> regions;
};

}  // namespace

TEST_F(MainDialogTest, TheBarOnScreenIsItsStateDrawnAfreshAfterEveryKindOfChange) {
    CTestFileDlg dlg;
    RunModal(dlg, [&] {
        auto* pProgress = dlg.GetDlgItemAs<CProgressCtrl>(IDC_PROGRESS);
        CProgressBarWidget& bar = *Bar(dlg);
        const auto Steps = [pProgress](int nSteps) {
            for (int i = 0; i < nSteps; ++i) {
                pProgress->StepIt();
            }
        };
        pProgress->ShowWindow(SW_SHOWNORMAL);
        // Each change is taken by the event loop alone, as between a handler's paints.
        const struct {
            const char* szWhat;
            std::function<void()> change;
        } changes[] = {
            {"a range", [&] { pProgress->SetRange32(0, 1000); }},
            {"steps of less than a pixel", [&] { Steps(2); }},
            {"steps of several pixels", [&] { Steps(37); }},
            {"many steps between paints", [&] { Steps(400); }},
            {"a position behind", [&] { pProgress->SetPos(120); }},
            {"a step past the upper bound",
             [&] {
                 pProgress->SetPos(1000);
                 pProgress->StepIt();
             }},
            {"a narrower range", [&] { pProgress->SetRange32(0, 10); }},
            {"steps again", [&] { Steps(7); }},
            {"a new width", [&] { bar.resize(bar.width() / 2, bar.height()); }},
            {"steps at that width", [&] { Steps(2); }},
            {"hidden, stepped and shown",
             [&] {
                 pProgress->ShowWindow(SW_HIDE);
                 pProgress->SetPos(3);
                 pProgress->ShowWindow(SW_SHOWNORMAL);
             }},
            {"an empty range", [&] { pProgress->SetRange32(5, 2); }},
        };
        for (const auto& change : changes) {
            SCOPED_TRACE(change.szWhat);
            change.change();
            QCoreApplication::processEvents();
            EXPECT_EQ(OnScreen(bar), DrawnAfresh(bar));
        }
    });
}

TEST_F(MainDialogTest, ARunsPaintsOfTheBarAreBoundedByItsPixelsNotByItsSteps) {
    constexpr int STEPS = 200000;
    CTestFileDlg dlg;
    RunModal(dlg, [&] {
        auto* pProgress = dlg.GetDlgItemAs<CProgressCtrl>(IDC_PROGRESS);
        CProgressBarWidget& bar = *Bar(dlg);
        pProgress->ShowWindow(SW_SHOWNORMAL);
        pProgress->SetRange32(0, STEPS);
        pProgress->SetPos(0);
        pProgress->SetStep(1);
        QCoreApplication::processEvents();
        AfxPaintPendingUpdates();
        CPaintRegions paints;
        bar.installEventFilter(&paints);
        {
            // Stepped inside a handler, as a run steps it; besides the control's own paints,
            // one every 4,096 steps, as a slower machine's clock could ask for them.
            const CHandlerScope handler;
            for (int i = 0; i < STEPS; ++i) {
                pProgress->StepIt();
                if (i % 4096 == 0) {
                    AfxPaintPendingUpdates();
                }
            }
        }
        AfxPaintPendingUpdates();
        bar.removeEventFilter(&paints);

        // At most one paint for each pixel the fill can take, however many steps.
        ASSERT_FALSE(paints.regions.empty());
        EXPECT_LE(paints.regions.size(), static_cast<std::size_t>(bar.width()));
        // Each paint is the strip the fill grew by, apart from the one before: the window
        // system's copy is drawn into without waiting for the server to read the last strip.
        for (std::size_t i = 1; i < paints.regions.size(); ++i) {
            EXPECT_FALSE(paints.regions[i].intersects(paints.regions[i - 1])) << "paint " << i;
        }
        EXPECT_EQ(OnScreen(bar), DrawnAfresh(bar));
    });
}
