// --fill and --check through their threads on a small tmpfs of the test's own (in a mount
// namespace of its own, so nothing is left mounted), and the hand-over between the threads.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cli/hand_over.h"
#include "cli/interruption.h"
#include "cli/medium_commands.h"
#include "support/temp_folder.h"

namespace {

TEST(HandOverTest, EverySlotArrivesInTurnAndEitherSideMayStop) {
    CHandOver<int> handOver(std::vector<int>(3));
    constexpr int COUNT = 20000;
    std::vector<int> received;
    std::thread consumer([&] {
        while (const std::optional<std::size_t> nSlot = handOver.NextToEmpty()) {
            received.push_back(handOver[*nSlot]);
            handOver.Emptied();
        }
    });
    for (int n = 0; n < COUNT; ++n) {
        const std::optional<std::size_t> nSlot = handOver.NextToFill();
        ASSERT_TRUE(nSlot);
        handOver[*nSlot] = n;
        handOver.Filled();
    }
    handOver.End();
    consumer.join();
    ASSERT_EQ(received.size(), std::size_t{COUNT});
    for (int n = 0; n < COUNT; ++n) {
        ASSERT_EQ(received[static_cast<std::size_t>(n)], n);
    }

    // The emptying side stops: the filler, waiting for room, is let go.
    CHandOver<int> stopped(std::vector<int>(2));
    std::thread stopper([&] {
        stopped.NextToEmpty();
        stopped.Stop();
    });
    int nFilled = 0;
    while (const std::optional<std::size_t> nSlot = stopped.NextToFill()) {
        stopped[*nSlot] = nFilled++;
        stopped.Filled();
    }
    stopper.join();
    EXPECT_GE(nFilled, 1);
    EXPECT_LE(nFilled, 3);
}

class MediumCommandsTest : public testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            GTEST_SKIP() << "no mount namespace of our own here (needs root)";
        }
        m_strFolder = MakeTempFolder("vantor-medium");
        m_strMedium = m_strFolder + "/medium";
        std::filesystem::create_directory(m_strMedium);
        if (::mount("vantor-test", m_strMedium.c_str(), "tmpfs", 0, "size=12m") != 0) {
            GTEST_SKIP() << "no tmpfs can be mounted here";
        }
        ::setenv("XDG_STATE_HOME", (m_strFolder + "/state").c_str(), 1);
        g_bInterrupted.store(false);
    }
    void TearDown() override {
        if (!m_strMedium.empty()) {
            ::umount2(m_strMedium.c_str(), MNT_DETACH);
        }
        if (!m_strFolder.empty()) {
            std::filesystem::remove_all(m_strFolder);
        }
    }

    MediumArgs Args(MediumAction action) const {
        MediumArgs args;
        args.action = action;
        args.strFolder = m_strMedium;
        args.bJson = true;
        return args;
    }

    std::string m_strFolder;
    std::string m_strMedium;
};

TEST_F(MediumCommandsTest, FillThenCheckAcrossPiecesThenDamageFound) {
    MediumArgs fill = Args(MediumAction::Fill);
    fill.seed = 3;
    fill.qwPiece = 3 << 20;  // not a multiple of the transfers: the pieces cut them
    const MediumOutcome filled = RunFillCommand(fill, false);
    ASSERT_EQ(filled.nExit, EXIT_MEDIUM_GOOD) << filled.strReport;
    EXPECT_NE(filled.strReport.find("\"complete\":true"), std::string::npos) << filled.strReport;
    EXPECT_NE(filled.strReport.find("\"files\":4"), std::string::npos) << filled.strReport;

    const MediumOutcome checked = RunCheckCommand(Args(MediumAction::Check), false);
    EXPECT_EQ(checked.nExit, EXIT_MEDIUM_GOOD) << checked.strReport;
    EXPECT_NE(checked.strReport.find("\"verdict\":\"good\""), std::string::npos);

    // The second piece's block 10 zeroed: found at its place on the medium.
    {
        std::fstream file(m_strMedium + "/vantor-fill/000001.fill",
                          std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(10 * 4096);
        const std::string strZeros(4096, '\0');
        file.write(strZeros.data(), static_cast<std::streamsize>(strZeros.size()));
    }
    const MediumOutcome damaged = RunCheckCommand(Args(MediumAction::Check), false);
    EXPECT_EQ(damaged.nExit, EXIT_MEDIUM_LOST_DATA);
    const std::string strOffset = std::to_string((3 << 20) + 10 * 4096);
    EXPECT_NE(damaged.strReport.find("\"first_bad_offset\":" + strOffset), std::string::npos)
        << damaged.strReport;
    EXPECT_NE(damaged.strReport.find("\"corrupted\":4096"), std::string::npos);
}

TEST_F(MediumCommandsTest, AVanishedPieceAndACutOneAreMissingAndTheRestGood) {
    MediumArgs fill = Args(MediumAction::Fill);
    fill.seed = 5;
    fill.qwPiece = 2 << 20;
    const MediumOutcome filled = RunFillCommand(fill, false);
    ASSERT_EQ(filled.nExit, EXIT_MEDIUM_GOOD) << filled.strReport;
    const std::string strFolder = m_strMedium + "/vantor-fill/";
    std::filesystem::remove(strFolder + "000001.fill");
    std::filesystem::resize_file(strFolder + "000003.fill", (1 << 20) + 100);
    const MediumOutcome checked = RunCheckCommand(Args(MediumAction::Check), false);
    EXPECT_EQ(checked.nExit, EXIT_MEDIUM_LOST_DATA);
    // The whole second piece, and the third from its first MiB on (the cut block with it).
    const std::string strMissing = std::to_string((2 << 20) + (1 << 20));
    EXPECT_NE(checked.strReport.find("\"missing\":" + strMissing), std::string::npos)
        << checked.strReport;
    EXPECT_NE(checked.strReport.find("\"usable_prefix\":" + std::to_string(2 << 20)),
              std::string::npos);
    EXPECT_NE(checked.strReport.find("\"bad_ranges_count\":2"), std::string::npos);
    EXPECT_NE(checked.strReport.find("\"corrupted\":0"), std::string::npos);
}

TEST_F(MediumCommandsTest, AnInterruptedCheckGoesOnWhereItStopped) {
    MediumArgs fill = Args(MediumAction::Fill);
    fill.seed = 4;
    ASSERT_EQ(RunFillCommand(fill, false).nExit, EXIT_MEDIUM_GOOD);
    // Interrupted before its first block: nothing is counted, and the progress is kept.
    g_bInterrupted.store(true);
    const MediumOutcome stopped = RunCheckCommand(Args(MediumAction::Check), false);
    g_bInterrupted.store(false);
    EXPECT_NE(stopped.strReport.find("\"complete\":false"), std::string::npos) << stopped.strReport;
    MediumArgs resume = Args(MediumAction::Check);
    resume.bResume = true;
    const MediumOutcome resumed = RunCheckCommand(resume, false);
    EXPECT_EQ(resumed.nExit, EXIT_MEDIUM_GOOD) << resumed.strReport;
    EXPECT_NE(resumed.strReport.find("\"complete\":true"), std::string::npos);
}

TEST_F(MediumCommandsTest, AProbeOfAGoodMediumHoldsAndLeavesNothing) {
    const MediumOutcome probed = RunProbeCommand(Args(MediumAction::Probe), false);
    EXPECT_EQ(probed.nExit, EXIT_MEDIUM_GOOD) << probed.strReport;
    EXPECT_NE(probed.strReport.find("holds what it claims"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(m_strMedium));
}

}  // namespace
