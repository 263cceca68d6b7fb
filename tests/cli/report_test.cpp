#include <gtest/gtest.h>

#include <string>

#include "cli/report.h"

namespace {

CliReport Created() {
    CliReport report;
    report.strMode = "random";
    report.total = 5120000;
    report.qwBytes = 5120000;
    report.seconds = 0.5;
    report.seed = UINT64_MAX;
    report.allocated = 5124096;
    report.strFileSystem = "ext4";
    return report;
}

// A seed above 2^53 would lose its low bits as a JSON number read into a double.
TEST(Report, JsonGivesEveryFieldAndTheSeedAsAString) {
    EXPECT_EQ(JsonReport(Created()),
              "{\"total\": 5120000, \"written\": 5120000, \"seconds\": 0.500000, "
              "\"bytes_per_second\": 10240000, \"mode\": \"random\", \"seed\": "
              "\"18446744073709551615\", \"allocated\": 5124096, \"filesystem\": \"ext4\"}\n");

    CliReport refused;
    refused.strMode = "zeros";
    refused.strFileSystem = "unknown";
    EXPECT_EQ(JsonReport(refused),
              "{\"total\": null, \"written\": 0, \"seconds\": 0.000000, \"bytes_per_second\": "
              "null, \"mode\": \"zeros\", \"seed\": null, \"allocated\": null, \"filesystem\": "
              "\"unknown\"}\n");

    CliReport verified = Created();
    verified.bVerify = true;
    verified.firstDifference = 40000;
    verified.qwDifferingBlocks = 2;
    EXPECT_EQ(JsonReport(verified),
              "{\"total\": 5120000, \"checked\": 5120000, \"seconds\": 0.500000, "
              "\"bytes_per_second\": 10240000, \"mode\": \"random\", \"seed\": "
              "\"18446744073709551615\", \"verified\": false, \"first_difference\": 40000, "
              "\"differing_blocks\": 2, \"allocated\": 5124096, \"filesystem\": \"ext4\"}\n");
}

TEST(Report, PeopleGetTheSameFactsInTwoLines) {
    EXPECT_EQ(HumanReport("f", Created()),
              "f: 5.120.000 of 5.120.000 bytes written (random, seed 18446744073709551615) in "
              "0.500 s, 10.2 MB/s\n"
              "f: 5.124.096 bytes allocated, on ext4\n");
    CliReport quick = Created();
    quick.strMode = "quick";
    quick.seed.reset();
    quick.qwBytes = 0;
    EXPECT_EQ(HumanReport("f", quick),
              "f: length set to 5.120.000 bytes (quick) in 0.500 s\n"
              "f: 5.124.096 bytes allocated, on ext4\n");
    // The error line says why; the report must not say the opposite.
    quick.bFailed = true;
    quick.allocated = 0;
    EXPECT_EQ(HumanReport("f", quick),
              "f: length not set to 5.120.000 bytes (quick) in 0.500 s\n"
              "f: 0 bytes allocated, on ext4\n");
    CliReport verified = Created();
    verified.bVerify = true;
    verified.bVerified = true;
    EXPECT_EQ(HumanReport("f", verified),
              "f: 5.120.000 of 5.120.000 bytes checked, as made (random, seed "
              "18446744073709551615) in 0.500 s, 10.2 MB/s\n"
              "f: 5.124.096 bytes allocated, on ext4\n");
}

// A name that holds a line break would otherwise split its line in two.
TEST(Report, NamesWithControlCharactersStayOnTheirLine) {
    const struct {
        std::string strName;
        std::string strShown;
    } cases[] = {
        {"plain name.bin", "plain name.bin"},
        {"back\\slash", "back\\slash"},  // no control character: as given
        {"new\nline", "new\\nline"},
        {"tab\tand\\", "tab\\tand\\\\"},
        {std::string("nul\0\x1b\x7f", 6), "nul\\000\\033\\177"},
        {"\xff\xfe\n", "\xff\xfe\\n"},  // bytes above 127 are no control characters
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShownName(c.strName), c.strShown);
    }
    CliReport quick = Created();
    quick.strMode = "quick";
    EXPECT_EQ(HumanReport("a\nb", quick),
              "a\\nb: length set to 5.120.000 bytes (quick) in 0.500 s, 10.2 MB/s\n"
              "a\\nb: 5.124.096 bytes allocated, on ext4\n");
}

}  // namespace
