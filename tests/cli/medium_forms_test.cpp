// The whole-medium forms' parts that need no medium: their command line, the fill's record
// and a check's progress as written and read back, and the report's numbers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/amounts.h"
#include "cli/fill_record.h"
#include "cli/medium_args.h"
#include "cli/medium_report.h"
#include "platform/state_folder.h"
#include "tests/cli/command_line.h"

namespace {

std::optional<std::string> Parse(const std::string& strLine, MediumArgs& args) {
    return ParseMediumArgs(CCommandLine(strLine).Arguments(), args);
}

bool IsMedium(const std::string& strLine) {
    return IsMediumCommand(CCommandLine(strLine).Arguments());
}

TEST(MediumArgs, TheFormsAreTakenApartFromTheOthers) {
    EXPECT_TRUE(IsMedium("--fill d"));
    EXPECT_TRUE(IsMedium("--json --check d"));
    EXPECT_TRUE(IsMedium("--probe d"));
    EXPECT_FALSE(IsMedium("5G f"));
    EXPECT_FALSE(IsMedium("--verify 5G f"));
    // After "--" it is a file's name.
    EXPECT_FALSE(IsMedium("5G -- --fill"));
    EXPECT_FALSE(IsMedium("--fill --help d"));
    EXPECT_FALSE(IsMedium("-V --probe d"));
}

TEST(MediumArgs, OptionsOfEachForm) {
    MediumArgs args;
    ASSERT_EQ(Parse("--fill --seed=7 --piece=64M --leave 1G --json --progress d", args),
              std::nullopt);
    EXPECT_EQ(args.action, MediumAction::Fill);
    EXPECT_EQ(args.seed, 7u);
    EXPECT_EQ(args.qwPiece, 64u << 20);
    EXPECT_EQ(args.qwLeave, 1u << 30);
    EXPECT_TRUE(args.bJson);
    EXPECT_EQ(args.progress, true);
    EXPECT_EQ(args.strFolder, "d");

    ASSERT_EQ(Parse("--fill d", args), std::nullopt);
    EXPECT_EQ(args.qwPiece, DEFAULT_PIECE_BYTES);
    EXPECT_EQ(args.qwLeave, 0u);
    EXPECT_FALSE(args.seed);

    ASSERT_EQ(Parse("--check --resume -- -d", args), std::nullopt);
    EXPECT_EQ(args.action, MediumAction::Check);
    EXPECT_TRUE(args.bResume);
    EXPECT_EQ(args.strFolder, "-d");
}

TEST(MediumArgs, RefusalsNameWhatIsWrong) {
    struct Case {
        const char* pszLine;
        const char* pszPart;  // of the one line
    } const cases[] = {
        {"--fill", "needs a DIR operand"},
        {"--fill a b", "extra operand 'b'"},
        {"--fill --check d", "--fill and --check cannot be combined"},
        {"--check --seed=4 d", "--check takes no --seed"},
        {"--probe --resume d", "--probe takes no --resume"},
        {"--check --force d", "--check takes no --force"},
        {"--fill --resume --force d", "cannot be combined"},
        {"--fill --resume --seed=3 d", "takes no --seed"},
        {"--fill --seed=x d", "--seed takes a whole number"},
        {"--fill --seed", "--seed needs a value"},
        {"--fill --piece=12Q d", "--piece takes a size"},
        {"--fill --piece=100 d", "--piece must be at least 4096 bytes"},
        {"--fill --leave=99999999999999999999 d", "--leave takes a size"},
        {"--fill -q d", "unknown option '-q'"},
        {"--fill --random d", "unknown option '--random'"},
        {"--fill ''", "DIR must not be empty"},
    };
    for (const Case& c : cases) {
        MediumArgs args;
        const std::optional<std::string> strError = Parse(c.pszLine, args);
        ASSERT_TRUE(strError) << c.pszLine;
        EXPECT_NE(strError->find(c.pszPart), std::string::npos) << c.pszLine << ": " << *strError;
        EXPECT_EQ(strError->find('\n'), std::string::npos) << c.pszLine;
    }
}

FillRecord SomeRecord() {
    FillRecord record;
    record.qwSeed = 18446744073709551615ULL;
    record.qwPiece = 1 << 30;
    record.qwPlanned = 5ULL << 30;
    record.qwWritten = 3ULL << 30;
    record.writeSeconds = 1.0 / 3.0;
    record.bDirect = false;
    record.strFolder = "/media/a stick\nwith a line break";
    record.strFileSystem = "0123abcd00000000-801";
    record.qwSequence = 9;
    return record;
}

TEST(FillRecordTest, ReadsBackAsWritten) {
    const FillRecord record = SomeRecord();
    const std::optional<FillRecord> read = ParseFillRecord(FormatFillRecord(record));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->qwSeed, record.qwSeed);
    EXPECT_EQ(read->qwPiece, record.qwPiece);
    EXPECT_EQ(read->qwPlanned, record.qwPlanned);
    EXPECT_EQ(read->qwWritten, record.qwWritten);
    EXPECT_EQ(read->bComplete, record.bComplete);
    EXPECT_EQ(read->writeSeconds, record.writeSeconds);  // exactly
    EXPECT_EQ(read->bDirect, record.bDirect);
    EXPECT_EQ(read->strFolder, record.strFolder);
    EXPECT_EQ(read->strFileSystem, record.strFileSystem);
    EXPECT_EQ(read->qwSequence, record.qwSequence);
}

TEST(FillRecordTest, AnyChangedOrMissingPartIsNoRecord) {
    const std::string strText = FormatFillRecord(SomeRecord());
    for (std::size_t n = 0; n < strText.size(); ++n) {
        std::string strChanged = strText;
        strChanged[n] = strChanged[n] == '7' ? '8' : '7';
        EXPECT_FALSE(ParseFillRecord(strChanged)) << "byte " << n << " changed";
    }
    // Cut short, as by a crash part-way through a write.
    for (std::size_t n = 0; n < strText.size(); n += 7) {
        EXPECT_FALSE(ParseFillRecord(strText.substr(0, n))) << "cut at " << n;
    }
}

TEST(FillRecordTest, TheNewerSoundSlotWins) {
    FillRecord older = SomeRecord();
    FillRecord newer = older;
    newer.qwSequence = older.qwSequence + 1;
    newer.qwWritten = older.qwWritten + (1 << 30);
    const auto slot = [](const FillRecord& record) {
        std::string strSlot = FormatFillRecord(record);
        strSlot.resize(RECORD_SLOT_BYTES, '\0');
        return strSlot;
    };
    EXPECT_EQ(ParseRecordSlots(slot(older) + slot(newer))->qwWritten, newer.qwWritten);
    EXPECT_EQ(ParseRecordSlots(slot(newer) + slot(older))->qwWritten, newer.qwWritten);
    // A save cut short leaves the slot before it.
    std::string strTorn = slot(newer);
    strTorn.replace(100, 50, std::string(50, '\0'));
    EXPECT_EQ(ParseRecordSlots(slot(older) + strTorn)->qwWritten, older.qwWritten);
    EXPECT_FALSE(ParseRecordSlots(std::string(2 * RECORD_SLOT_BYTES, '\0')));
    // The state folder's copy is one record, unpadded.
    EXPECT_EQ(ParseRecordSlots(FormatFillRecord(newer))->qwWritten, newer.qwWritten);
}

// --force retires the state folder's copies of the old fill before its files go: this
// mount's, a half-written one and another mount's of the same fill; another fill's record made
// for the same folder (another stick at the same mount point) stays, but is not taken here.
TEST(FillRecordTest, ForceRetiresOnlyTheOldFillsCopies) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("vantor-retire-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    const std::string strFolder = (root / "medium").string();
    const std::string strState = (root / "state").string();
    std::filesystem::create_directories(root / "medium" / FILL_FOLDER_NAME);
    std::filesystem::create_directories(root / "state");
    const auto placesOn = [&](const std::string& strFileSystem) {
        return RecordPlacesFor(strFolder, strFileSystem, strState);
    };
    FillRecord old = SomeRecord();
    old.qwRun = 1;
    old.strFolder = strFolder;
    const RecordPlaces here = placesOn("aaaa-801");
    ASSERT_FALSE(SaveFillRecord(here, old));
    ASSERT_FALSE(WriteFileAtomically(here.strState + ".new", FormatFillRecord(old)));
    ASSERT_FALSE(WriteFileAtomically(placesOn("aaaa-802").strState, FormatFillRecord(old)));
    FillRecord other = old;
    other.qwRun = 2;
    ASSERT_FALSE(WriteFileAtomically(placesOn("bbbb-803").strState, FormatFillRecord(other)));

    EXPECT_FALSE(RetireStateRecords(here, strFolder, strState));
    EXPECT_FALSE(std::filesystem::exists(here.strState + ".new"));
    EXPECT_FALSE(std::filesystem::exists(placesOn("aaaa-802").strState));
    EXPECT_TRUE(std::filesystem::exists(placesOn("bbbb-803").strState));
    // Stopped there, or once the medium's copy is gone too: no fill, neither the old one whose
    // files are going nor the other medium's.
    EXPECT_FALSE(FindFillRecord(here, strFolder, strState));
    std::filesystem::remove(here.strMedium);
    EXPECT_FALSE(FindFillRecord(here, strFolder, strState));
    // The new fill's record on the medium, where the state folder refused it, is taken.
    FillRecord fresh = old;
    fresh.qwRun = 3;
    fresh.qwWritten = 0;
    fresh.qwSequence = old.qwSequence + 1;  // the newer slot
    ASSERT_FALSE(WriteFileInPlace(here.strMedium, 0, FormatFillRecord(fresh)));
    ASSERT_TRUE(FindFillRecord(here, strFolder, strState));
    EXPECT_EQ(FindFillRecord(here, strFolder, strState)->record.qwRun, 3u);
    std::filesystem::remove(here.strMedium);
    // The new fill's record takes the mark's place.
    ASSERT_FALSE(SaveFillRecord(here, fresh));
    const std::optional<FoundRecord> found = FindFillRecord(here, strFolder, strState);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->record.qwRun, 3u);
    EXPECT_TRUE(found->bOnMedium);
    std::filesystem::remove_all(root);
}

TEST(FillRecordTest, ACheckProgressReadsBackAsWritten) {
    CheckProgress progress;
    progress.qwSeed = 5;
    progress.qwTotal = 10000 * FILL_BLOCK_SIZE;
    progress.readSeconds = 2.5;
    progress.qwReadBytes = 1234 * FILL_BLOCK_SIZE;
    progress.bDirect = false;
    FillTally& tally = progress.tally;
    tally.Add({BlockClass::Good, 0}, 100);
    tally.Add({BlockClass::Aliased, 3}, 2);
    tally.Add({BlockClass::Missing, 0}, 10);
    const std::optional<CheckProgress> read = ParseCheckProgress(FormatCheckProgress(progress));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->qwSeed, 5u);
    EXPECT_EQ(read->qwTotal, progress.qwTotal);
    EXPECT_EQ(read->readSeconds, 2.5);
    EXPECT_EQ(read->qwReadBytes, progress.qwReadBytes);
    EXPECT_FALSE(read->bDirect);
    EXPECT_EQ(read->tally.bytes, tally.bytes);
    EXPECT_EQ(read->tally.qwNextIndex, 112u);
    EXPECT_EQ(read->tally.firstBadOffset, tally.firstBadOffset);
    EXPECT_EQ(read->tally.qwRangeCount, 2u);
    ASSERT_EQ(read->tally.ranges.size(), 2u);
    EXPECT_EQ(read->tally.ranges[0].qwBelongsAt, 3 * FILL_BLOCK_SIZE);
    EXPECT_EQ(read->tally.lastRange.kind, BlockClass::Missing);

    // Taken up again, it goes on as one tally would have.
    CheckProgress resumed = *read;
    resumed.tally.Add({BlockClass::Missing, 0}, 5);
    EXPECT_EQ(resumed.tally.qwRangeCount, 2u);
    EXPECT_EQ(resumed.tally.ranges.back().qwBytes, 15 * FILL_BLOCK_SIZE);

    // Counts that do not add up to the blocks looked at were not written by a check.
    std::string strText = FormatCheckProgress(progress);
    const std::size_t nAt = strText.find("next 112");
    ASSERT_NE(nAt, std::string::npos);
    strText.replace(nAt, 8, "next 113");
    EXPECT_FALSE(ParseCheckProgress(strText));
}

TEST(FillRecordTest, OnlyTheFillsOwnNames) {
    EXPECT_TRUE(IsFillFileName("000000.fill"));
    EXPECT_TRUE(IsFillFileName("123456.fill"));
    EXPECT_TRUE(IsFillFileName("1234567.fill"));
    EXPECT_TRUE(IsFillFileName("vantor-fill.record"));
    EXPECT_TRUE(IsFillFileName("vantor-fill.record.new"));
    for (const char* pszOther : {"00000.fill", "0000001.fill", "000000.fill~", "a00000.fill",
                                 "000000.FILL", "photo.jpg", "-00001.fill", ".fill"}) {
        EXPECT_FALSE(IsFillFileName(pszOther)) << pszOther;
    }
    EXPECT_EQ(CheckFileName(0), "000000.fill");
    EXPECT_EQ(CheckFileName(1234567), "1234567.fill");
}

// The forms write byte counts and rates as the creation does: digits, then the dd family.
TEST(MediumReport, BytesAndRatesAsTheOtherFormsWriteThem) {
    FillReport report;
    report.strFolder = "/m";
    report.qwTotal = 5368709120ULL;
    report.nFiles = 2;
    report.bSynced = true;
    report.bComplete = true;
    report.bytesPerSecond = 1406.4e6;
    const std::string strText = FillReportText(report, false);
    EXPECT_NE(strText.find(": 5368709120 bytes (5.4 GB, 5.0 GiB) in 2 check files"),
              std::string::npos)
        << strText;
    EXPECT_NE(strText.find(", 1.4 GB/s\n"), std::string::npos) << strText;
    EXPECT_EQ(ByteCountText(5368709120ULL), "5368709120 bytes (5.4 GB, 5.0 GiB)");

    CheckReport check;
    check.strFolder = "/m";
    check.qwTotal = 999;
    check.tally.bytes[0] = 999;
    const std::string strCheck = CheckReportText(check, false);
    EXPECT_NE(strCheck.find("999 bytes of 999 bytes filled"), std::string::npos) << strCheck;
    EXPECT_NE(strCheck.find("read unknown, written unknown"), std::string::npos) << strCheck;
}

TEST(MediumReport, ACheckReportInJsonAccountsForEveryByte) {
    CheckReport report;
    report.strFolder = "/m";
    report.qwTotal = 8 * FILL_BLOCK_SIZE;
    report.qwSeed = 18446744073709551615ULL;
    report.bComplete = true;
    report.tally.Add({BlockClass::Good, 0}, 5);
    report.tally.Add({BlockClass::Aliased, 1}, 3);
    const std::string strJson = CheckReportText(report, true);
    for (const char* pszPart :
         {"\"total\":32768", "\"good\":20480", "\"aliased\":12288", "\"usable_prefix\":20480",
          "\"first_bad_offset\":20480", "\"bad_ranges_count\":1", "\"belongs_at\":4096",
          "\"seed\":\"18446744073709551615\"", "\"verdict\":\"faulty\"", "\"cache\":\"direct\""}) {
        EXPECT_NE(strJson.find(pszPart), std::string::npos) << pszPart << " in " << strJson;
    }
    EXPECT_EQ(strJson.find('\n'), strJson.size() - 1);
}

// A failure's object is the one the creation writes: the message, the errno's name, the folder.
// A check or probe that stopped before it found anything wrong proves nothing either way: its
// verdict is not known (null in JSON), never "faulty" and never "good"; one that lost data to
// an I/O error is faulty even where no block was classed yet.
TEST(MediumReport, AStopBeforeAnythingWrongIsNoVerdict) {
    struct Case {
        const char* szWhat;
        bool bComplete;
        bool bLostData;
        const char* szJson;
        const char* szText;
    };
    for (const Case& c :
         {Case{"stopped", false, false, "\"verdict\":null", "verdict: not known"},
          Case{"stopped by an I/O error", false, true, "\"verdict\":\"faulty\"",
               "verdict: faulty"},
          Case{"whole", true, false, "\"verdict\":\"good\"", "verdict: good"}}) {
        SCOPED_TRACE(c.szWhat);
        CheckReport check;
        check.strFolder = "/m";
        check.qwTotal = 8 * FILL_BLOCK_SIZE;
        check.tally.Add({BlockClass::Good, 0}, c.bComplete ? 8 : 2);
        check.bComplete = c.bComplete;
        check.bLostData = c.bLostData;
        EXPECT_NE(CheckReportText(check, true).find(c.szJson), std::string::npos);
        EXPECT_NE(CheckReportText(check, false).find(c.szText), std::string::npos);
        ProbeReport probe;
        probe.strFolder = "/m";
        probe.tally.Add({BlockClass::Good, 0}, 2);
        probe.bComplete = c.bComplete;
        probe.bLostData = c.bLostData;
        EXPECT_NE(ProbeReportText(probe, true).find(c.szJson), std::string::npos);
    }
}

TEST(MediumReport, AFailureCarriesTheErrorObjectOfTheOtherForms) {
    const CliError full{std::make_error_code(std::errc::no_space_on_device),
                        "/m/vantor-fill/000000.fill: No space left on device"};
    const std::string strObject =
        "{\"message\": \"/m/vantor-fill/000000.fill: No space left on device\", "
        "\"errno\": \"ENOSPC\", \"file\": \"/m\"}";
    FillReport fill;
    fill.strFolder = "/m";
    fill.error = full;
    EXPECT_NE(FillReportText(fill, true).find(",\"error\":" + strObject + "}\n"), std::string::npos)
        << FillReportText(fill, true);
    EXPECT_EQ(ErrorOnlyJson(full, "/m"), "{\"error\":" + strObject + "}\n");
    EXPECT_EQ(
        ErrorOnlyJson({{}, "Not a folder."}, "a\"b"),
        "{\"error\":{\"message\": \"Not a folder.\", \"errno\": null, \"file\": \"a\\\"b\"}}\n");
}

}  // namespace
