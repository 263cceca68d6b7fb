// The chooser's wrapper: its record, the callback's dispatch and answer, the idle and open
// phases, what Browse returns, and the release of every item list. The chooser itself is played
// by a stand-in.
#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "res/resource.h"
#include "tests/support/chooser_stand_in.h"
#include "ui/folder_browser.h"

namespace {

// Records its hooks and lets a test act from inside them.
class CHookedBrowser final : public CFolderBrowser {
public:
    CHookedBrowser() : CFolderBrowser(nullptr, nullptr, 0) {}

    std::vector<std::string> hooks;
    std::function<void()> onHook;

protected:
    void OnInitialized() override {
        hooks.push_back("initialized");
        if (onHook) {
            onHook();
        }
    }
    void OnSelChanged(LPCITEMIDLIST pidl) override {
        std::string strPath;
        hooks.push_back(SHGetPathFromIDListA(pidl, strPath) ? "selchanged " + strPath
                                                            : "selchanged without path");
        if (onHook) {
            onHook();
        }
    }
};

void SendAllRequests(CFolderBrowser& browser) {
    browser.EnableOK(false);
    browser.SetSelection("/srv");
    browser.SetStatusText("text");
}

}  // namespace

TEST(FolderBrowserTest, RecordStartsWithTheOwnerTheCallbackAndNoTitle) {
    CChooserStandIn chooser([](BROWSEINFOA& bi) {
        EXPECT_EQ(bi.pidlRoot, nullptr);
        EXPECT_EQ(bi.lpszTitle, nullptr);
        EXPECT_NE(bi.pszDisplayName, nullptr);
        EXPECT_EQ(bi.lpfn, &CFolderBrowser::BrowseCallbackProc);
        return nullptr;
    });
    CHookedBrowser browser;
    EXPECT_FALSE(browser.Browse());
    EXPECT_EQ(browser.GetDisplayName(), "");
    EXPECT_EQ(chooser.nRuns, 1);
}

TEST(FolderBrowserTest, TitleComesFromAStringIdOrText) {
    const char* pszSeen = nullptr;
    std::string strSeen;
    CChooserStandIn chooser([&](BROWSEINFOA& bi) {
        pszSeen = bi.lpszTitle;
        strSeen = bi.lpszTitle != nullptr ? bi.lpszTitle : "(none)";
        return nullptr;
    });
    CHookedBrowser browser;
    EXPECT_FALSE(browser.SetTitle(0));
    EXPECT_FALSE(browser.SetTitle(-5));
    EXPECT_FALSE(browser.SetTitle(999));  // names no string
    browser.Browse();
    EXPECT_EQ(pszSeen, nullptr);

    EXPECT_TRUE(browser.SetTitle(IDS_ABOUTBOX));
    browser.Browse();
    EXPECT_EQ(strSeen, "&About Vantor...");
    EXPECT_FALSE(browser.SetTitle(999));  // changes nothing
    browser.Browse();
    EXPECT_EQ(strSeen, "&About Vantor...");
    browser.SetTitle(std::string("Where to?"));
    browser.Browse();
    EXPECT_EQ(strSeen, "Where to?");
}

TEST(FolderBrowserTest, CallbackRecordsTheWindowFirstDispatchesAndAnswersZero) {
    CRecordingChooserWindow first;
    CRecordingChooserWindow second;
    CHookedBrowser browser;
    std::vector<int> answers;
    CChooserStandIn chooser([&](BROWSEINFOA& bi) {
        answers.push_back(CChooserStandIn::Send(bi, &first, BFFM_INITIALIZED));
        // Every event records its window before the hook runs: the request goes to second.
        answers.push_back(
            CChooserStandIn::SendSelChanged(bi, &second, ILCreateFromPath("/srv/data")));
        answers.push_back(CChooserStandIn::SendSelChanged(bi, &second, ILCreateWithoutPath("Net")));
        answers.push_back(CChooserStandIn::Send(bi, &first, BFFM_VALIDATEFAILEDA,
                                                reinterpret_cast<LPARAM>("typed")));
        for (const unsigned uOther : {BFFM_VALIDATEFAILEDW, BFFM_IUNKNOWN, 99u}) {
            answers.push_back(CChooserStandIn::Send(bi, &second, uOther));
        }
        return nullptr;
    });
    int nHook = 0;
    browser.onHook = [&] { browser.SetStatusText("hook " + std::to_string(++nHook)); };
    browser.Browse();

    EXPECT_EQ(browser.hooks, (std::vector<std::string>{"initialized", "selchanged /srv/data",
                                                       "selchanged without path"}));
    EXPECT_EQ(answers, std::vector<int>(7, 0));
    EXPECT_EQ(first.requests, (std::vector<std::string>{"status hook 1", "enable 0"}));
    EXPECT_EQ(second.requests, (std::vector<std::string>{"status hook 2", "status hook 3"}));
}

TEST(FolderBrowserTest, SettersChangeNothingWhileOpenAndRequestsGoOnlyToAnOpenChooser) {
    CRecordingChooserWindow window;
    CHookedBrowser browser;
    browser.SetFlags(BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT);
    browser.SetTitle(std::string("Before"));
    std::vector<std::string> seen;
    CChooserStandIn chooser([&](BROWSEINFOA& bi) {
        // Not yet open: the chooser has not called back.
        SendAllRequests(browser);
        CChooserStandIn::Send(bi, &window, BFFM_INITIALIZED);
        seen.push_back(std::to_string(bi.ulFlags) + " " + bi.lpszTitle + " " +
                       (bi.pidlRoot == nullptr ? "no root" : "root") + " " +
                       (bi.hwndOwner == nullptr ? "no owner" : "owner"));
        return nullptr;
    });
    LPITEMIDLIST pidlRoot = ILCreateFromPath("/srv");
    bool bTitleResult = false;
    browser.onHook = [&] {
        browser.SetFlags(0);
        browser.SetTitle(std::string("During"));
        bTitleResult = browser.SetTitle(IDS_ABOUTBOX);
        browser.SetRoot(pidlRoot);
        browser.SetOwner(reinterpret_cast<CWnd*>(&window));
        SendAllRequests(browser);
    };
    browser.Browse();
    EXPECT_TRUE(bTitleResult);  // the string exists, although nothing changed
    EXPECT_EQ(seen, std::vector<std::string>{"5 Before no root no owner"});
    EXPECT_EQ(window.requests,
              (std::vector<std::string>{"enable 0", "select /srv", "status text"}));

    // Idle again once Browse has returned.
    SendAllRequests(browser);
    EXPECT_EQ(window.requests.size(), 3u);
    browser.onHook = nullptr;
    browser.SetRoot(pidlRoot);
    browser.SetFlags(BIF_RETURNONLYFSDIRS);
    browser.SetTitle(std::string("After"));
    seen.clear();
    browser.Browse();
    EXPECT_EQ(seen, std::vector<std::string>{"1 After root no owner"});

    IMalloc* pMalloc = nullptr;
    ASSERT_GE(SHGetMalloc(&pMalloc), 0);
    pMalloc->Free(pidlRoot);  // the root stays the caller's
    pMalloc->Release();
}

struct BrowseCase {
    const char* pszName;
    unsigned ulFlags;
    bool bCancel;
    bool bWithPath;
    bool bExpected;
    const char* pszPath;         // after Browse, which started with "/before"
    const char* pszDisplayName;  // likewise
};

// Named in the test list by its case, not by its bytes.
void PrintTo(const BrowseCase& c, std::ostream* pOut) {
    *pOut << '"' << c.pszName << '"';
}

class BrowseResultTest : public ::testing::TestWithParam<BrowseCase> {};

TEST_P(BrowseResultTest, ReturnsTrueOnlyForAConfirmedFolderWithAPath) {
    const BrowseCase& c = GetParam();
    CHookedBrowser browser;
    bool bSecond = false;
    CChooserStandIn chooser([&](BROWSEINFOA& bi) -> LPITEMIDLIST {
        if (!bSecond) {
            *bi.pszDisplayName = "before";
            return ILCreateFromPath("/before");
        }
        *bi.pszDisplayName = "chosen";
        if (c.bCancel) {
            return nullptr;
        }
        return c.bWithPath ? ILCreateFromPath("/srv/chosen") : ILCreateWithoutPath("chosen");
    });
    browser.SetFlags(BIF_RETURNONLYFSDIRS);
    ASSERT_TRUE(browser.Browse());
    ASSERT_EQ(browser.GetPath(), "/before");
    bSecond = true;
    browser.SetFlags(c.ulFlags);
    EXPECT_EQ(browser.Browse(), c.bExpected);
    EXPECT_EQ(browser.GetPath(), c.pszPath);
    EXPECT_EQ(browser.GetDisplayName(), c.pszDisplayName);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrowseResultTest,
    ::testing::Values(BrowseCase{"Folder", 0x75, false, true, true, "/srv/chosen", "/srv/chosen"},
                      BrowseCase{"Cancel", 0x75, true, true, false, "/before", "chosen"},
                      BrowseCase{"NoPath", 0x75, false, false, false, "", ""},
                      BrowseCase{"NoFsDirsFlag", 0x74, false, true, false, "", "chosen"}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST(StartFolderBrowserTest, SelectsAndShowsTheStartFolderThenEachHighlightedPath) {
    CRecordingChooserWindow window;
    CChooserStandIn chooser([&](BROWSEINFOA& bi) {
        CChooserStandIn::Send(bi, &window, BFFM_INITIALIZED);
        CChooserStandIn::SendSelChanged(bi, &window, ILCreateFromPath("/srv/one"));
        CChooserStandIn::SendSelChanged(bi, &window, ILCreateWithoutPath("Network"));
        return nullptr;
    });
    CStartFolderBrowser browser(nullptr, 0);
    browser.SetStartFolder("/var/start folder");
    EXPECT_FALSE(browser.Browse());
    EXPECT_EQ(window.requests,
              (std::vector<std::string>{"select /var/start folder", "status /var/start folder",
                                        "status /srv/one", "status "}));
}

// An item without a file-system path empties the path it is asked for: no earlier path is left
// in it to be taken for this item's.
TEST(ItemIdListTest, AnItemWithoutAPathEmptiesThePathAskedFor) {
    LPITEMIDLIST pidl = ILCreateWithoutPath("Network");
    std::string strPath = "/left/over";
    EXPECT_FALSE(SHGetPathFromIDListA(pidl, strPath));
    EXPECT_EQ(strPath, "");
    ILFree(pidl);
}
