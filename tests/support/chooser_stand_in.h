// Plays the folder chooser's part for tests of the program's side: it records what the chooser
// is asked, sends the events a script gives, and checks that every item list comes back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/shell_folder.h"

// The open chooser's window: requests become lines such as "status /tmp".
class CRecordingChooserWindow final : public IFolderChooserWindow {
public:
    void SetStatusText(const std::string& strText) override {
        requests.push_back("status " + strText);
    }
    void EnableOK(bool bEnable) override { requests.push_back(bEnable ? "enable 1" : "enable 0"); }
    void SetSelection(const std::string& strPath) override {
        requests.push_back("select " + strPath);
    }

    std::vector<std::string> requests;
};

// While alive, SHBrowseForFolderA runs script; its result is what the chooser returns.
class CChooserStandIn {
public:
    using Script = FolderChooserStandIn;

    explicit CChooserStandIn(Script script)
        : m_nListsBefore(ItemIdListsAlive()), m_script(std::move(script)) {
        SetFolderChooserStandIn([this](BROWSEINFOA& bi) {
            ++nRuns;
            return m_script(bi);
        });
    }
    ~CChooserStandIn() {
        SetFolderChooserStandIn({});
        EXPECT_EQ(ItemIdListsAlive(), m_nListsBefore) << "an item list was not released";
        EXPECT_EQ(AllocatorReferences(), 0) << "an allocator reference was not given back";
    }
    CChooserStandIn(const CChooserStandIn&) = delete;
    CChooserStandIn& operator=(const CChooserStandIn&) = delete;

    // Sends an event as the chooser does, with the record's own callback and object.
    static int Send(BROWSEINFOA& bi, HWND hwnd, unsigned uMsg, LPARAM lParam = 0) {
        return bi.lpfn(hwnd, uMsg, lParam, bi.lParam);
    }

    // Sends the selection-changed event for a list the chooser owns and frees afterwards.
    static int SendSelChanged(BROWSEINFOA& bi, HWND hwnd, LPITEMIDLIST pidl) {
        const int nAnswer = Send(bi, hwnd, BFFM_SELCHANGED, reinterpret_cast<LPARAM>(pidl));
        IMalloc* pMalloc = nullptr;
        EXPECT_GE(SHGetMalloc(&pMalloc), 0);
        pMalloc->Free(pidl);
        pMalloc->Release();
        return nAnswer;
    }

    int nRuns = 0;

private:
    long m_nListsBefore;
    Script m_script;
};
