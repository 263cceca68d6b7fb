// The framework's pure rules: number reading, dialog units, progress steps, titles and the
// dialogs' initial data.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "framework/controls.h"
#include "framework/data_exchange.h"
#include "res/dialog_init_data.h"
#include "framework/qt/dialog_units.h"
#include "framework/win_app.h"
#include "res/main_dialog_init.h"
#include "res/resource.h"

TEST(ParseUnsignedDecimal, ReadsPlainDigitsUpTo32Bits) {
    const struct {
        const char* pszText;
        std::optional<uint32_t> expected;
    } cases[] = {
        {"0", 0u},
        {"7", 7u},
        {"007", 7u},
        {" 42\t", 42u},
        {"4294967295", 4294967295u},
        {"00000000004294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"5a", std::nullopt},
        {"a5", std::nullopt},
        {"1 000", std::nullopt},
        {"1.000", std::nullopt},
        {"\xd9\xa3", std::nullopt},  // a digit of another script
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseUnsignedDecimal(c.pszText), c.expected) << '"' << c.pszText << '"';
    }
}

TEST(DialogUnits, ScaleByAQuarterCharacterAcrossAndAnEighthDown) {
    const DialogBaseUnits units{7, 14};
    EXPECT_EQ(DialogUnitsToPixels(0, 0, 320, 87, units), (PixelRect{0, 0, 560, 152}));
    EXPECT_EQ(DialogUnitsToPixels(46, 24, 138, 12, units), (PixelRect{81, 42, 242, 21}));
    EXPECT_EQ(DialogUnitsToPixels(1, 1, 2, 3, DialogBaseUnits{6, 13}),
              (PixelRect{2, 2, 3, 5}));  // halves round up
}

TEST(ProgressStep, StartsAgainAtTheLowerBoundPastTheUpper) {
    const struct {
        int nPos, nStep, nLower, nUpper, nNext;
    } cases[] = {
        {0, 1, 0, 156, 1},
        {155, 1, 0, 156, 156},
        {156, 1, 0, 156, 0},
        {0, 1, 0, 0, 0},
        {95, 10, 0, 100, 0},
        {5, -10, 0, 100, 100},
        {2147483647, 1, 0, 2147483647, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NextProgressPosition(c.nPos, c.nStep, c.nLower, c.nUpper), c.nNext)
            << c.nPos << "+" << c.nStep << " in " << c.nLower << ".." << c.nUpper;
    }
}

// A new range takes the position into it, whichever way round it is given.
TEST(ProgressRange, ANewRangeTakesThePositionIntoIt) {
    CProgressCtrl progress;
    progress.SetRange32(0, 100);
    progress.SetPos(50);
    progress.SetRange32(0, 10);
    EXPECT_EQ(progress.GetPos(), 10);
    progress.SetRange32(30, 20);
    EXPECT_EQ(progress.GetPos(), 20);
    EXPECT_EQ(progress.SetPos(25), 20);  // the previous position
    EXPECT_EQ(progress.GetPos(), 25);
}

TEST(ProgramTitle, IsTheFileNameWithoutItsExtension) {
    EXPECT_EQ(ProgramTitle("/usr/bin/vantor"), "vantor");
    EXPECT_EQ(ProgramTitle("vantor"), "vantor");
    EXPECT_EQ(ProgramTitle("/opt/tool.v2.bin"), "tool.v2");
    EXPECT_EQ(ProgramTitle("/home/me/.hidden"), ".hidden");
}

std::vector<std::string> AddedUnitTexts(std::span<const uint8_t> data, bool* pComplete) {
    std::vector<std::string> texts;
    *pComplete = ForEachDialogInitRecord(data, [&](const DialogInitRecord& record) {
        EXPECT_EQ(record.nControlId, IDC_UNIT);
        EXPECT_EQ(record.nMessage, DLGINIT_COMBO_ADDSTRING);
        texts.emplace_back(record.Text());
    });
    return texts;
}

TEST(DialogInitData, AddsTheSevenUnitsInTableOrder) {
    bool bComplete = false;
    EXPECT_EQ(AddedUnitTexts(g_mainDialogInitData, &bComplete),
              (std::vector<std::string>{"Bytes", "Kb", "Mb", "Gb", "Tb", "Pb", "Eb"}));
    EXPECT_TRUE(bComplete);
}

TEST(DialogInitData, StopsAtACutOrUnterminatedRecord) {
    bool bComplete = true;
    // Cut inside the third record: the first two still count.
    const std::span<const uint8_t> cut(g_mainDialogInitData.data(), 14 + 11 + 5);
    EXPECT_EQ(AddedUnitTexts(cut, &bComplete), (std::vector<std::string>{"Bytes", "Kb"}));
    EXPECT_FALSE(bComplete);

    std::array<uint8_t, 13> unterminated = {0xEC, 0x03, 0x03, 0x04, 0x03, 0x00, 0x00,
                                            0x00, 'K',  'b',  'X',  0x00, 0x00};
    EXPECT_TRUE(AddedUnitTexts(unterminated, &bComplete).empty());
    EXPECT_FALSE(bComplete);
}
