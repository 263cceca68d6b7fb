#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "cli/progress_line.h"

namespace {

using namespace std::chrono_literals;

CProgressLine::Clock::time_point g_now;
CProgressLine::Clock::time_point FakeNow() {
    return g_now;
}

std::string Contents(std::FILE* pStream) {
    std::fflush(pStream);
    const long nLength = std::ftell(pStream);
    std::string strText(static_cast<std::size_t>(nLength), '\0');
    std::rewind(pStream);
    const std::size_t nRead = std::fread(strText.data(), 1, strText.size(), pStream);
    strText.resize(nRead);
    return strText;
}

TEST(ProgressLine, GivesBytesPercentRateAndTimeLeftInOneFamily) {
    EXPECT_EQ(FormatProgress(0, 5ULL << 30, 0.0), "0 B of 5.4 GB (0%), -- B/s, --:--:-- left");
    EXPECT_EQ(FormatProgress(1ULL << 30, 5ULL << 30, 2.0),
              "1.1 GB of 5.4 GB (20%), 537 MB/s, 0:00:08 left");
    EXPECT_EQ(FormatProgress(1000, 1000, 1.0), "1.0 kB of 1.0 kB (100%), 1.0 kB/s, 0:00:00 left");
    EXPECT_EQ(FormatProgress(1ULL << 40, 1ULL << 42, 3600.0),
              "1.1 TB of 4.4 TB (25%), 305 MB/s, 3:00:00 left");
    EXPECT_EQ(FormatProgress(0, 0, 0.0), "0 B of 0 B (100%), -- B/s, --:--:-- left");
    // Time left is rounded to the nearest second, not cut: 2.6 s and 2.4 s.
    EXPECT_EQ(FormatProgress(500, 1150, 1.0), "500 B of 1.1 kB (43%), 500 B/s, 0:00:01 left");
    EXPECT_EQ(FormatProgress(1000, 3600, 1.0), "1.0 kB of 3.6 kB (27%), 1.0 kB/s, 0:00:03 left");
    EXPECT_EQ(FormatProgress(1000, 3400, 1.0), "1.0 kB of 3.4 kB (29%), 1.0 kB/s, 0:00:02 left");
}

// At most ten drawings a second, each over the last, and a newline at the end only where a line
// was drawn.
TEST(ProgressLine, RedrawsAtMostEveryTenthOfASecondAndEndsItsLine) {
    std::FILE* pStream = std::tmpfile();
    ASSERT_NE(pStream, nullptr);
    g_now = CProgressLine::Clock::time_point{} + 1h;
    CProgressLine line(true, 1000, pStream, &FakeNow);
    line.Update(100);
    g_now += 99ms;
    line.Update(200);
    EXPECT_EQ(Contents(pStream), "");
    g_now += 1ms;
    line.Update(300);
    line.Update(400);
    g_now += 50ms;
    line.Update(500);
    EXPECT_EQ(Contents(pStream), "\r300 B of 1.0 kB (30%), 3.0 kB/s, 0:00:00 left");
    g_now += 50ms;
    line.Update(1000);
    line.Finish(1000);
    line.Finish(1000);
    EXPECT_EQ(Contents(pStream),
              "\r300 B of 1.0 kB (30%), 3.0 kB/s, 0:00:00 left"
              "\r1.0 kB of 1.0 kB (100%), 5.0 kB/s, 0:00:00 left"
              "\r1.0 kB of 1.0 kB (100%), 5.0 kB/s, 0:00:00 left\n");
    std::fclose(pStream);

    // A run too short for a drawing leaves nothing behind; a disabled line never draws.
    for (const bool bEnabled : {true, false}) {
        pStream = std::tmpfile();
        ASSERT_NE(pStream, nullptr);
        CProgressLine quiet(bEnabled, 1000, pStream, &FakeNow);
        g_now += (bEnabled ? 50ms : 10s);
        quiet.Update(500);
        quiet.Break();
        quiet.Finish(1000);
        EXPECT_EQ(Contents(pStream), "");
        std::fclose(pStream);
    }
}

// A shorter drawing covers the longer one before it with blanks.
TEST(ProgressLine, AShorterRedrawCoversTheLongerOne) {
    std::FILE* pStream = std::tmpfile();
    ASSERT_NE(pStream, nullptr);
    g_now = CProgressLine::Clock::time_point{} + 2h;
    CProgressLine line(true, 100000, pStream, &FakeNow);
    g_now += 1s;
    line.Update(99000);
    const std::string strLong = FormatProgress(99000, 100000, 1.0);
    g_now += 1s;
    line.Update(5);
    const std::string strShort = FormatProgress(5, 100000, 2.0);
    ASSERT_LT(strShort.size(), strLong.size());
    std::string strWant = "\r" + strLong + "\r" + strShort;
    strWant.append(strLong.size() - strShort.size(), ' ');
    EXPECT_EQ(Contents(pStream), strWant);
    std::fclose(pStream);
}

}  // namespace
