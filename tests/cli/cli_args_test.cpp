#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "cli/usage_text.h"

namespace {

std::vector<std::string> Words(const std::string& strLine) {
    std::istringstream in(strLine);
    std::vector<std::string> words;
    for (std::string strWord; in >> strWord;) {
        words.push_back(strWord == "''" ? "" : strWord);
    }
    return words;
}

// The arguments of a command line split at blanks; '' stands for an empty one.
std::optional<std::string> Parse(const std::string& strLine, CliArgs& args) {
    const std::vector<std::string> words = Words(strLine);
    const std::vector<std::string_view> arguments(words.begin(), words.end());
    return ParseCliArgs(arguments, args);
}

constexpr uint64_t GIB = 1ULL << 30;
constexpr std::optional<uint64_t> TOO_LARGE = std::nullopt;

TEST(CliArgs, SizesWithSuffixesAndUnitWordsGiveTheirBytesAndNeverWrap) {
    struct Case {
        const char* szLine;
        std::optional<uint64_t> total;
    };
    const Case cases[] = {
        {"7 f", 7},
        {"0 f", 0},
        {"5 Mb f", 5120000},  // as the window makes it
        {"5 Bytes f", 5},
        {"1 Kb f", 1024},
        {"3 Gb f", 3072000000ULL},
        {"18 Eb f", 18432000000000000000ULL},
        {"0 Eb f", 0},
        {"19 Eb f", TOO_LARGE},
        {"4294967296 Kb f", 4398046511104ULL},  // more than the form's 32 bits
        {"1K f", 1024},
        {"5G f", 5 * GIB},
        {"2T f", 2ULL << 40},
        {"1P f", 1ULL << 50},
        {"1E f", 1ULL << 60},
        {"15E f", 15ULL << 60},
        {"16E f", TOO_LARGE},
        {"1KiB f", 1024},
        {"3MiB f", 3ULL << 20},
        {"5GiB f", 5 * GIB},
        {"1TiB f", 1ULL << 40},
        {"1PiB f", 1ULL << 50},
        {"1EiB f", 1ULL << 60},
        {"1KB f", 1000},
        {"2MB f", 2000000},
        {"3TB f", 3000000000000ULL},
        {"1GB f", 1000000000},
        {"1PB f", 1000000000000000ULL},
        {"18EB f", 18000000000000000000ULL},
        {"19EB f", TOO_LARGE},
        {"18446744073709551615 f", UINT64_MAX},
        {"18446744073709551616 f", TOO_LARGE},
        {"99999999999999999999999 f", TOO_LARGE},
        {"0018 f", 18},
    };
    for (const Case& c : cases) {
        CliArgs args;
        EXPECT_EQ(Parse(c.szLine, args), std::nullopt) << c.szLine;
        EXPECT_EQ(args.total, c.total) << c.szLine;
        EXPECT_EQ(args.strFile, "f") << c.szLine;
        EXPECT_EQ(args.action, CliAction::Create) << c.szLine;
    }
}

TEST(CliArgs, OptionsInAnyPlaceAndInGroups) {
    CliArgs args;
    ASSERT_EQ(Parse("1K -rq f --json -f", args), std::nullopt);
    EXPECT_TRUE(args.bRandom && args.bQuick && args.bJson && args.bForce);
    EXPECT_EQ(args.seed, std::nullopt);
    EXPECT_EQ(args.progress, std::nullopt);

    ASSERT_EQ(Parse("--random --quick --force 1K f", args), std::nullopt);
    EXPECT_TRUE(args.bRandom && args.bQuick && args.bForce && !args.bJson);

    ASSERT_EQ(Parse("1K f", args), std::nullopt);
    EXPECT_FALSE(args.bRandom || args.bQuick || args.bForce || args.bJson);

    // --seed implies --random, in both spellings, over the whole range.
    ASSERT_EQ(Parse("--seed=42 1K f", args), std::nullopt);
    EXPECT_TRUE(args.bRandom);
    EXPECT_EQ(args.seed, 42u);
    ASSERT_EQ(Parse("--seed 18446744073709551615 1K f", args), std::nullopt);
    EXPECT_EQ(args.seed, UINT64_MAX);
    ASSERT_EQ(Parse("--seed=0 1K f", args), std::nullopt);
    EXPECT_EQ(args.seed, 0u);

    ASSERT_EQ(Parse("--no-progress --progress 1K f", args), std::nullopt);
    EXPECT_EQ(args.progress, true);
    ASSERT_EQ(Parse("--progress --no-progress 1K f", args), std::nullopt);
    EXPECT_EQ(args.progress, false);

    // After -- everything is an operand.
    ASSERT_EQ(Parse("-- 1K -f", args), std::nullopt);
    EXPECT_EQ(args.strFile, "-f");
    EXPECT_FALSE(args.bForce);
}

TEST(CliArgs, VerifyChecksZerosOrTheStreamOfASeed) {
    CliArgs args;
    ASSERT_EQ(Parse("--verify 1K f", args), std::nullopt);
    EXPECT_EQ(args.action, CliAction::Verify);
    ASSERT_EQ(Parse("--verify --seed=3 1K f", args), std::nullopt);
    EXPECT_EQ(args.action, CliAction::Verify);
    EXPECT_EQ(args.seed, 3u);
    // What a quick run leaves reads as zeros, random or not.
    ASSERT_EQ(Parse("--verify -rq 1K f", args), std::nullopt);
    EXPECT_EQ(args.action, CliAction::Verify);
}

TEST(CliArgs, HelpAndVersionWinWhereverTheyStand) {
    const std::pair<const char*, CliAction> cases[] = {
        {"-h", CliAction::Help},          {"--help", CliAction::Help},
        {"1K f --help", CliAction::Help}, {"-rh", CliAction::Help},
        {"-V", CliAction::Version},       {"--version", CliAction::Version},
        {"-fV 1K", CliAction::Version},
    };
    for (const auto& [szLine, action] : cases) {
        CliArgs args;
        EXPECT_EQ(Parse(szLine, args), std::nullopt) << szLine;
        EXPECT_EQ(args.action, action) << szLine;
    }
    EXPECT_NE(UsageText().find("Usage: vantor-cli [OPTION]... SIZE [UNIT] FILE\n"),
              std::string::npos);
    EXPECT_NE(UsageText().find("word of its own: Bytes Kb Mb Gb Tb Pb Eb\n"), std::string::npos);
    EXPECT_EQ(VersionText().rfind("vantor-cli 1.0.0.1\n\nMIT License\n", 0), 0u);
}

TEST(CliArgs, RefusedLinesNameWhatIsWrongAndPointToHelp) {
    const std::string HINT = " (see 'vantor-cli --help')";
    const std::string SIZE =
        "SIZE must be a whole number, optionally with a suffix such as K, "
        "MiB or GB, not ";
    const std::string UNIT = "UNIT must be one of Bytes|Kb|Mb|Gb|Tb|Pb|Eb, not ";
    const std::string SEED = "--seed takes a whole number from 0 to 18446744073709551615, not ";
    const std::pair<const char*, std::string> cases[] = {
        {"", "missing SIZE and FILE operands"},
        {"-f", "missing SIZE and FILE operands"},
        {"1K", "missing FILE operand"},
        {"5 Mb", "missing FILE operand after the UNIT 'Mb'"},
        {"1K f g h", "extra operand 'h'"},
        {"1K ''", "FILE must not be empty"},
        {"5 Mb ''", "FILE must not be empty"},
        {"--fast 1K f", "unknown option '--fast'"},
        {"--rand 1K f", "unknown option '--rand'"},
        {"--Random 1K f", "unknown option '--Random'"},
        {"-x 1K f", "unknown option '-x'"},
        {"-rx 1K f", "unknown option '-x'"},
        {"-y 1K f", "unknown option '-y'"},
        {"-1 f", "unknown option '-1'"},
        {"--seed=abc 1K f", SEED + "'abc'"},
        {"--seed= 1K f", SEED + "''"},
        {"--seed=-1 1K f", SEED + "'-1'"},
        {"--seed=+1 1K f", SEED + "'+1'"},
        {"--seed=18446744073709551616 1K f", SEED + "'18446744073709551616'"},
        {"1K f --seed", "--seed needs a number"},
        {"1.5G f", SIZE + "'1.5G'"},
        {"5g f", SIZE + "'5g'"},
        {"5kb f", SIZE + "'5kb'"},
        {"5Kib f", SIZE + "'5Kib'"},
        {"5KK f", SIZE + "'5KK'"},
        {"G f", SIZE + "'G'"},
        {"+5 f", SIZE + "'+5'"},
        {"0x10 f", SIZE + "'0x10'"},
        {"5 GB f", UNIT + "'GB'"},
        {"5 K f", UNIT + "'K'"},
        {"5 mb f", UNIT + "'mb'"},
        {"5 MB f", UNIT + "'MB'"},
        {"5 Zb f", UNIT + "'Zb'"},
        {"5G Mb f", "a SIZE with a suffix takes no UNIT: '5G' 'Mb'"},
        {"--verify -r 1K f", "--verify of random content needs the --seed it was made with"},
    };
    for (const auto& [szLine, strError] : cases) {
        CliArgs args;
        EXPECT_EQ(Parse(szLine, args), strError + HINT) << szLine;
    }
}

}  // namespace
