#include <gtest/gtest.h>

#include <ostream>

#include <limits>

#include "core/core.h"

namespace {

struct TextCase {
    uint64_t total;
    const char* szText;
};

// Named in the test list by the total, not by the case's bytes and the text's address.
void PrintTo(const TextCase& c, std::ostream* pOut) {
    *pOut << c.total;
}

class ResultTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(ResultTextTest, GroupsDigitsInThreesWithDots) {
    EXPECT_EQ(FormatResultText(GetParam().total), GetParam().szText);
    EXPECT_EQ(ResultTextFor(GetParam().total), GetParam().szText);
}

INSTANTIATE_TEST_SUITE_P(
    Totals, ResultTextTest,
    testing::Values(TextCase{0, "0 Bytes"}, TextCase{1, "1 Bytes"}, TextCase{999, "999 Bytes"},
                    TextCase{1000, "1.000 Bytes"}, TextCase{5120, "5.120 Bytes"},
                    TextCase{123456, "123.456 Bytes"}, TextCase{1234567, "1.234.567 Bytes"},
                    TextCase{5120000, "5.120.000 Bytes"},
                    TextCase{1024000000, "1.024.000.000 Bytes"},
                    TextCase{1009255926290448384ULL, "1.009.255.926.290.448.384 Bytes"},
                    TextCase{std::numeric_limits<uint64_t>::max(),
                             "18.446.744.073.709.551.615 Bytes"}));

TEST(ResultText, TotalsThatDoNotFitSayTheyAreTooLarge) {
    EXPECT_EQ(ResultTextFor(std::nullopt), "Too large: more than 18.446.744.073.709.551.615 Bytes");
    EXPECT_EQ(TooLargeErrorText(std::numeric_limits<int64_t>::max()),
              "The file size is too large: a file can hold at most 9.223.372.036.854.775.807 "
              "bytes.");
    EXPECT_EQ(TooLargeErrorText(std::numeric_limits<uint64_t>::max()),
              "The file size is too large: a file can hold at most 18.446.744.073.709.551.615 "
              "bytes.");
}

}  // namespace
