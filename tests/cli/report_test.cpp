#include <gtest/gtest.h>

#include <string>

#include "cli/amounts.h"
#include "cli/report.h"
#include "platform/posix_file_system.h"

namespace {

CliReport Created() {
    CliReport report;
    report.strMode = "random";
    report.total = 5120000;
    report.qwBytes = 5120000;
    report.seconds = 0.5;
    report.seed = UINT64_MAX;
    report.allocated = 5124096;
    report.fileSystem = "ext4";
    report.synced = false;
    return report;
}

// Plain digits for scripts, and beside them one rounded form of each family, as dd gives them.
TEST(Amounts, ExactDigitsWithARoundedFormOfEachFamily) {
    const std::pair<uint64_t, const char*> counts[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1000 bytes (1.0 kB, 1000 B)"},
        {1024, "1024 bytes (1.0 kB, 1.0 KiB)"},
        {5368709120ULL, "5368709120 bytes (5.4 GB, 5.0 GiB)"},
        {999960000, "999960000 bytes (1.0 GB, 954 MiB)"},  // not "1000 MB"
        {9950000, "9950000 bytes (10 MB, 9.5 MiB)"},
        {UINT64_MAX, "18446744073709551615 bytes (18 EB, 16 EiB)"},
    };
    for (const auto& [qwBytes, szText] : counts) {
        EXPECT_EQ(ByteCountText(qwBytes), szText);
    }
    EXPECT_EQ(RateText(3.0e9), "3.0 GB/s");
    EXPECT_EQ(RateText(812.4e6), "812 MB/s");
    EXPECT_EQ(RateText(0.4), "0 B/s");
    EXPECT_EQ(BinaryAmount(1023.0 * 1024), "1023 KiB");
}

// A seed above 2^53 would lose its low bits as a JSON number read into a double.
TEST(Report, JsonGivesEveryFieldAndTheSeedAsAString) {
    EXPECT_EQ(JsonReport("f", Created()),
              "{\"total\": 5120000, \"written\": 5120000, \"seconds\": 0.500000, "
              "\"bytes_per_second\": 10240000, \"mode\": \"random\", \"seed\": "
              "\"18446744073709551615\", \"synced\": false, \"allocated\": 5124096, "
              "\"filesystem\": \"ext4\"}\n");

    // A failure: no facts of a file that is not there, and the error by its errno's name.
    CliReport refused;
    refused.strMode = "zeros";
    refused.error = CliError{std::error_code(ENOSPC, std::system_category()), "No space"};
    EXPECT_EQ(JsonReport("dir/\"a\\b\n", refused),
              "{\"total\": null, \"written\": 0, \"seconds\": 0.000000, \"bytes_per_second\": "
              "null, \"mode\": \"zeros\", \"seed\": null, \"synced\": false, \"allocated\": null, "
              "\"filesystem\": null, \"error\": {\"message\": \"No space\", \"errno\": "
              "\"ENOSPC\", \"file\": \"dir/\\\"a\\\\b\\u000a\"}}\n");

    CliReport verified = Created();
    verified.bVerify = true;
    verified.firstDifference = 40000;
    verified.qwDifferingBlocks = 2;
    verified.error = CliError{{}, "Differs"};
    EXPECT_EQ(JsonReport("f", verified),
              "{\"total\": 5120000, \"checked\": 5120000, \"seconds\": 0.500000, "
              "\"bytes_per_second\": 10240000, \"mode\": \"random\", \"seed\": "
              "\"18446744073709551615\", \"verified\": false, \"first_difference\": 40000, "
              "\"differing_blocks\": 2, \"allocated\": 5124096, \"filesystem\": \"ext4\", "
              "\"error\": {\"message\": \"Differs\", \"errno\": null, \"file\": \"f\"}}\n");
}

TEST(Report, ErrnoNamesOnlyForErrnoCodes) {
    EXPECT_EQ(ErrnoName(std::error_code(ENOSPC, std::system_category())), "ENOSPC");
    EXPECT_EQ(ErrnoName(std::make_error_code(std::errc::file_too_large)), "EFBIG");
    EXPECT_EQ(ErrnoName(NotRegularFileError()), std::nullopt);
    EXPECT_EQ(ErrnoName({}), std::nullopt);
}

TEST(Report, PeopleGetTheSameFactsInTwoLines) {
    EXPECT_EQ(HumanReport("f", Created()),
              "f: 5120000 bytes (5.1 MB, 4.9 MiB) written (random, seed 18446744073709551615) "
              "in 0.500 s, 10 MB/s\n"
              "f: 5124096 bytes (5.1 MB, 4.9 MiB) allocated, on ext4, not synced\n");
    CliReport quick = Created();
    quick.strMode = "quick";
    quick.seed.reset();
    quick.qwBytes = 0;
    quick.synced = true;
    quick.fileSystem.reset();
    EXPECT_EQ(HumanReport("f", quick),
              "f: length set to 5120000 bytes (5.1 MB, 4.9 MiB) (quick) in 0.500 s\n"
              "f: 5124096 bytes (5.1 MB, 4.9 MiB) allocated, synced to the medium\n");
    CliReport verified = Created();
    verified.bVerify = true;
    verified.bVerified = true;
    verified.synced.reset();
    EXPECT_EQ(HumanReport("f", verified),
              "f: 5120000 bytes (5.1 MB, 4.9 MiB) checked, as made (random, seed "
              "18446744073709551615) in 0.500 s, 10 MB/s\n"
              "f: 5124096 bytes (5.1 MB, 4.9 MiB) allocated, on ext4\n");
    // The streams by their names, without the facts of a file.
    verified.allocated.reset();
    EXPECT_EQ(HumanReport("-", verified),
              "standard input: 5120000 bytes (5.1 MB, 4.9 MiB) checked, as made (random, seed "
              "18446744073709551615) in 0.500 s, 10 MB/s\n");
}

// What a failed run wrote goes to stderr after its error lines; nothing where nothing was.
TEST(Report, AFailureSaysWhatWasWrittenNonetheless) {
    CliReport failed = Created();
    failed.qwBytes = 65536;
    EXPECT_EQ(FailureSummary("a\nb", failed),
              "vantor-cli: a\\nb: written 65536 bytes (66 kB, 64 KiB) of 5120000\n");
    failed.qwBytes = 0;
    EXPECT_EQ(FailureSummary("f", failed), "");
    CliReport differing = Created();
    differing.bVerify = true;
    EXPECT_EQ(FailureSummary("f", differing), "");
    differing.qwBytes = 4096;
    EXPECT_EQ(FailureSummary("f", differing),
              "vantor-cli: f: checked 4096 bytes (4.1 kB, 4.0 KiB) of 5120000\n");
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
              "a\\nb: length set to 5120000 bytes (5.1 MB, 4.9 MiB) (quick) in 0.500 s, 10 MB/s\n"
              "a\\nb: 5124096 bytes (5.1 MB, 4.9 MiB) allocated, on ext4, not synced\n");
}

}  // namespace
