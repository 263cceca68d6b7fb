// The resources as the program finds them by id: templates, the string, the icon, and the
// version block generated from the project's version.
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <string>

#include "framework/icon.h"
#include "framework/string_resource.h"
#include "res/dialog_resources.h"
#include "res/version_block.h"

TEST(Resources, TheStringTableHoldsTheAboutEntryAndNothingElse) {
    std::string strText = "left over";
    EXPECT_TRUE(AfxLoadString(IDS_ABOUTBOX, strText));
    EXPECT_EQ(strText, "&About Vantor...");
    for (const int nMissing : {0, IDD_ABOUTBOX, IDR_MAINFRAME, -1}) {
        strText = "left over";
        EXPECT_FALSE(AfxLoadString(nMissing, strText)) << nMissing;
        EXPECT_EQ(strText, "") << nMissing;
    }
}

TEST(Resources, TheIconGroupLoadsOnceWithEverySizeOfItsPictures) {
    const HICON hIcon = AfxLoadIcon(IDR_MAINFRAME);
    ASSERT_NE(hIcon, nullptr);
    EXPECT_EQ(AfxLoadIcon(IDR_MAINFRAME), hIcon);  // shared
    EXPECT_EQ(AfxLoadIcon(IDS_ABOUTBOX), nullptr);
    EXPECT_TRUE(QIconFromHandle(nullptr).isNull());

    const QIcon icon = QIconFromHandle(hIcon);
    for (const int nSize : {16, 32, 48, 64, 128, 256}) {
        const QImage image = icon.pixmap(nSize, nSize).toImage();
        EXPECT_EQ(image.size(), QSize(nSize, nSize)) << nSize;
        // Drawn, not blank: the picture covers some pixels and leaves the corners clear.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << nSize;
        EXPECT_GT(qAlpha(image.pixel(nSize / 2, nSize / 2)), 0) << nSize;
    }
}

TEST(Resources, TheAboutBoxTemplateIsFoundByItsId) {
    const DialogTemplate* pAbout = FindDialogTemplate(IDD_ABOUTBOX);
    ASSERT_NE(pAbout, nullptr);
    EXPECT_STREQ(pAbout->pszCaption, "About Vantor");
    EXPECT_EQ(pAbout->cx, 235);
    EXPECT_EQ(pAbout->cy, 55);
    EXPECT_EQ(pAbout->dwStyle & WS_VISIBLE, 0u);  // the modal run shows it
    ASSERT_EQ(pAbout->controls.size(), 3u);
    EXPECT_EQ(pAbout->controls[0].nImageId, IDR_MAINFRAME);
    EXPECT_NE(pAbout->controls[1].dwStyle & SS_NOPREFIX, 0u);
    EXPECT_TRUE(FindDialogInitData(IDD_ABOUTBOX).empty());
    EXPECT_EQ(FindDialogTemplate(IDS_ABOUTBOX), nullptr);
}

TEST(Resources, TheVersionBlockCarriesTheProjectsVersion) {
    const VersionBlock& block = g_versionBlock;
    const std::array<uint16_t, 4> version = {VANTOR_VERSION_MAJOR, VANTOR_VERSION_MINOR,
                                             VANTOR_VERSION_PATCH, VANTOR_VERSION_TWEAK};
    EXPECT_EQ(block.nId, 1);
    EXPECT_EQ(block.fileVersion, version);
    EXPECT_EQ(block.productVersion, version);
    EXPECT_EQ(block.dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(block.dwFileFlags, 0x28u);
    EXPECT_EQ(block.dwFileOS, 0x4u);
    EXPECT_EQ(block.dwFileType, 0x1u);
    EXPECT_EQ(block.dwFileSubtype, 0u);
    EXPECT_EQ(block.qwFileDate, 0u);
    EXPECT_STREQ(block.pszStringTable, "040904b0");
    EXPECT_EQ(block.translation, (std::array<uint16_t, 2>{0x0409, 0x04B0}));

    const std::string strVersionText = std::to_string(version[0]) + ", " +
                                       std::to_string(version[1]) + ", " +
                                       std::to_string(version[2]) + ", " +
                                       std::to_string(version[3]);
    const std::pair<std::string, std::string> expected[] = {
        {"FileDescription", "Vantor - File Creation Application"},
        {"FileVersion", strVersionText},
        {"InternalName", "Vantor"},
        {"PrivateBuild", "0"},
        {"ProductName", "Vantor Application"},
        {"ProductVersion", strVersionText},
        {"SpecialBuild", "37"},
    };
    ASSERT_EQ(g_versionStrings.size(), std::size(expected));
    for (std::size_t i = 0; i < g_versionStrings.size(); ++i) {
        EXPECT_EQ(g_versionStrings[i].pszKey, expected[i].first);
        EXPECT_EQ(g_versionStrings[i].pszValue, expected[i].second) << expected[i].first;
    }
    EXPECT_STREQ(APP_ID, "org.vantor.Vantor");
}
