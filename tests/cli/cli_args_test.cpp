/*
 * Turns command lines written as plain strings into argument lists and checks what ParseCliArgs
 * makes of them. Parse returns nothing for an accepted line and the error text for a refused one,
 * while the parsed values land in the CliArgs passed in. Some tests hand the same CliArgs to
 * several lines in a row, so they pass only if the parser clears what the line before had set.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "cli/usage_text.h"
#include "tests/cli/command_line.h"

namespace {

// The arguments of a command line split at blanks; '' stands for an empty one.
std::optional<std::string> Parse(const std::string& strLine, CliArgs& args) {
    // The argument views point into a temporary that is gone once this statement ends. The tests
    // read args after that, so args has to hold its own copy of any text it keeps.
    return ParseCliArgs(CCommandLine(strLine).Arguments(), args);
}

constexpr uint64_t GIB = 1ULL << 30;
// A size beyond 64 bits is not a parse error: the line is accepted and args.total stays empty,
// which is why these cases also expect Parse to return nothing.
constexpr std::optional<uint64_t> TOO_LARGE = std::nullopt;

// Three scales are kept apart. A unit word counts 1024 once and then thousands, so 5 Mb is 5 *
// 1024 * 1000 = 5120000. A single letter or an iB suffix counts in powers of 1024, so 3MiB is 3 *
// 2^20. A B suffix counts in powers of 1000, so 2MB is 2000000.
TEST(CliArgs, SizesWithSuffixesAndUnitWordsGiveTheirBytesAndNeverWrap) {
    struct Case {
        const char* szLine;
        std::optional<uint64_t> total;
    };
    // The limit is tested from both sides: 15E fits, while 16E is 16 * 2^60 = 2^64, one more than
    // UINT64_MAX. Likewise 18 Eb is 18432 * 10^15 and fits, but 19 Eb is 19456 * 10^15 and does
    // not.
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
        // The single letters in lower case too, and "kB", as coreutils reads them.
        {"5g f", 5 * GIB},
        {"1k f", 1024},
        {"3m f", 3ULL << 20},
        {"2t f", 2ULL << 40},
        {"1p f", 1ULL << 50},
        {"1e f", 1ULL << 60},
        {"16e f", TOO_LARGE},
        {"2kB f", 2000},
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
    // The operands 1K and f have options before, between and after them, and -rq sets two flags
    // from one group.
    ASSERT_EQ(Parse("1K -rq f --json -f", args), std::nullopt);
    EXPECT_TRUE(args.bRandom && args.bQuick && args.bJson && args.bForce);
    EXPECT_EQ(args.seed, std::nullopt);
    // Progress has three states: empty means that neither option was given, which differs from an
    // explicit false.
    EXPECT_EQ(args.progress, std::nullopt);

    // The --json of the line before must not survive in the reused args.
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

    // Of two contradicting options the later one wins, so both orders are tried.
    ASSERT_EQ(Parse("--no-progress --progress 1K f", args), std::nullopt);
    EXPECT_EQ(args.progress, true);
    ASSERT_EQ(Parse("--progress --no-progress 1K f", args), std::nullopt);
    EXPECT_EQ(args.progress, false);

    // After -- everything is an operand.
    ASSERT_EQ(Parse("-- 1K -f", args), std::nullopt);
    // Here -f is the file's name, so it must not raise the force flag as well.
    EXPECT_EQ(args.strFile, "-f");
    EXPECT_FALSE(args.bForce);

    ASSERT_EQ(Parse("--sync 1K f", args), std::nullopt);
    EXPECT_TRUE(args.bSync);
    ASSERT_EQ(Parse("1K f", args), std::nullopt);
    EXPECT_FALSE(args.bSync || args.bStream);
}

// "-" is the standard stream, for a run and for a check; ./- names a file of that name.
TEST(CliArgs, ADashIsTheStandardStream) {
    CliArgs args;
    ASSERT_EQ(Parse("--seed=7 10G -", args), std::nullopt);
    EXPECT_TRUE(args.bStream);
    EXPECT_EQ(args.action, CliAction::Create);
    // The unit word still counts as a UNIT when the operand after it is a dash.
    ASSERT_EQ(Parse("--verify --seed=7 10 Gb -", args), std::nullopt);
    EXPECT_TRUE(args.bStream);
    EXPECT_EQ(args.action, CliAction::Verify);
    // The stream flag is still set from the line before, so this also shows that it is cleared.
    ASSERT_EQ(Parse("1K ./-", args), std::nullopt);
    EXPECT_FALSE(args.bStream);
    // The -- ends the options but does not turn the dash into a file name; only a path such as ./-
    // does that.
    ASSERT_EQ(Parse("-- 1K -", args), std::nullopt);
    EXPECT_TRUE(args.bStream);
}

// Without a seed the check is against zeros and needs no further option. Random content without a
// seed cannot be checked, so --verify -r alone is among the refused lines below, while -rq is
// accepted here.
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

// Help and version also override missing operands: -h has none at all, and -fV 1K lacks its FILE,
// yet neither line gives an error.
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
    // The usage text is searched for single lines, so its other wording may change freely. The
    // version text must match to the last newline.
    EXPECT_NE(UsageText().find("Usage: vantor-cli [OPTION]... SIZE [UNIT] FILE\n"),
              std::string::npos);
    EXPECT_NE(UsageText().find("word of its own: Bytes Kb Mb Gb Tb Pb Eb\n"), std::string::npos);
    // GNU's form: a few lines, not the whole licence.
    EXPECT_EQ(VersionText(),
              "vantor-cli 1.0.0.1\n"
              "Copyright (c) 2026 The Vantor developers\n"
              "License MIT: <https://opensource.org/licenses/MIT>.\n"
              "This is free software: you are free to change and redistribute it.\n"
              "There is NO WARRANTY, to the extent permitted by law.\n");
    EXPECT_EQ(UsageText().find("fallocate"), std::string::npos);
}

// The cases also fix which message wins. A plain number followed by two operands takes the first
// of them as its UNIT, so 5 f g complains about 'f'. In 5 MiB the FILE is missing too, but the
// misplaced suffix is reported. In 5G GB f the size is already complete, so GB counts as the FILE
// and f is the extra operand.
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
        {"1K f g h", "extra operand 'g'"},
        {"4G f1 f2", "extra operand 'f2'"},
        {"5 Mb f g", "extra operand 'g'"},
        {"5 f g", UNIT + "'f'"},
        {"5 mb f", UNIT + "'mb'"},
        {"5 Zb f", UNIT + "'Zb'"},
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
        {"5gb f", SIZE + "'5gb'"},
        {"5KB5 f", SIZE + "'5KB5'"},
        {"5kb f", SIZE + "'5kb'"},
        {"5Kib f", SIZE + "'5Kib'"},
        {"5KK f", SIZE + "'5KK'"},
        {"G f", SIZE + "'G'"},
        {"+5 f", SIZE + "'+5'"},
        {"0x10 f", SIZE + "'0x10'"},
        {"5 GB f", "a suffix is written onto its number: did you mean '5GB'?"},
        {"5 K f", "a suffix is written onto its number: did you mean '5K'?"},
        {"5 g f", "a suffix is written onto its number: did you mean '5g'?"},
        {"5 MiB", "a suffix is written onto its number: did you mean '5MiB'?"},
        {"5G GB f", "extra operand 'f'"},
        {"--quick 1K -", "--quick sets a file's length, which standard output does not have"},
        {"5G Mb f", "a SIZE with a suffix takes no UNIT: '5G' 'Mb'"},
        {"--verify -r 1K f", "--verify of random content needs the --seed it was made with"},
    };
    for (const auto& [szLine, strError] : cases) {
        CliArgs args;
        // A line accepted by mistake returns nothing, which never equals a text, so it fails here
        // too. What args holds after a refusal is not checked.
        EXPECT_EQ(Parse(szLine, args), strError + HINT) << szLine;
    }
}

}  // namespace
