#include <gtest/gtest.h>

#include <ostream>

#include <optional>

#include "core/core.h"

namespace {

TEST(UnitMultipliers, KbIs1024AndEveryLargerUnitAThousandTimesTheOneBelow) {
    EXPECT_EQ(g_unitMultipliers[0], 1u);
    EXPECT_EQ(g_unitMultipliers[1], 1024u);
    for (std::size_t n = 2; n < g_unitMultipliers.size(); ++n) {
        EXPECT_EQ(g_unitMultipliers[n], g_unitMultipliers[n - 1] * 1000) << n;
    }
    EXPECT_EQ(g_unitMultipliers[6], 1024000000000000000ULL);
}

struct TotalCase {
    uint32_t dwSize;
    int32_t nUnit;
    std::optional<uint64_t> expected;
};

// Named in the test list by the size and unit, not by the case's bytes.
void PrintTo(const TotalCase& c, std::ostream* pOut) {
    *pOut << c.dwSize << " in unit " << c.nUnit;
}

constexpr int BYTES = 0, KB = 1, MB = 2, GB = 3, TB = 4, PB = 5, EB = 6;

class TotalBytesTest : public testing::TestWithParam<TotalCase> {};

TEST_P(TotalBytesTest, GivesTheProductOrNothingWhenItDoesNotFit) {
    const TotalCase& c = GetParam();
    EXPECT_EQ(TotalBytes(c.dwSize, c.nUnit), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Units, TotalBytesTest,
    testing::Values(TotalCase{0, BYTES, 0}, TotalCase{0, EB, 0}, TotalCase{1, BYTES, 1},
                    TotalCase{1, KB, 1024}, TotalCase{1, MB, 1024000}, TotalCase{1, GB, 1024000000},
                    TotalCase{5, KB, 5120}, TotalCase{100, KB, 102400}, TotalCase{5, MB, 5120000},
                    TotalCase{4294967295u, BYTES, 4294967295ULL},
                    TotalCase{4294967295u, KB, 4398046510080ULL},
                    // Every size fits up to Gb.
                    TotalCase{4294967295u, GB, 4398046510080000000ULL},
                    // The last sizes that fit in the three largest units, and one more.
                    TotalCase{18014398, TB, 18446743552000000000ULL},
                    TotalCase{18014399, TB, std::nullopt},
                    TotalCase{18014, PB, 18446336000000000000ULL},
                    TotalCase{18015, PB, std::nullopt}, TotalCase{18, EB, 18432000000000000000ULL},
                    TotalCase{19, EB, std::nullopt}, TotalCase{4294967295u, EB, std::nullopt}));

}  // namespace
