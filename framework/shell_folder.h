// The folder chooser as a program sees it: its description record, its flags, the events it
// passes to the browse callback, the requests it answers, and the call that runs it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "framework/item_id_list.h"

class CWnd;

using LPARAM = intptr_t;

// Flags of the description record.
inline constexpr unsigned BIF_RETURNONLYFSDIRS = 0x0001;
inline constexpr unsigned BIF_STATUSTEXT = 0x0004;
inline constexpr unsigned BIF_EDITBOX = 0x0010;
inline constexpr unsigned BIF_VALIDATE = 0x0020;
inline constexpr unsigned BIF_NEWDIALOGSTYLE = 0x0040;

// Events passed to the browse callback, with their parameter.
inline constexpr unsigned BFFM_INITIALIZED = 1;      // none
inline constexpr unsigned BFFM_SELCHANGED = 2;       // the new selection's item list
inline constexpr unsigned BFFM_VALIDATEFAILEDA = 3;  // the rejected text (const char*)
inline constexpr unsigned BFFM_VALIDATEFAILEDW = 4;
inline constexpr unsigned BFFM_IUNKNOWN = 5;

// The open chooser's window, as the callback sees it, and the requests it answers.
class IFolderChooserWindow {
public:
    virtual void SetStatusText(const std::string& strText) = 0;  // BFFM_SETSTATUSTEXTA
    virtual void EnableOK(bool bEnable) = 0;                     // BFFM_ENABLEOK
    virtual void SetSelection(const std::string& strPath) = 0;   // BFFM_SETSELECTIONA, by path

protected:
    ~IFolderChooserWindow() = default;
};
using HWND = IFolderChooserWindow*;

using BFFCALLBACK = int (*)(HWND hwnd, unsigned uMsg, LPARAM lParam, LPARAM lpData);

struct BROWSEINFOA {
    CWnd* hwndOwner;
    LPCITEMIDLIST pidlRoot;       // null: the file system's root
    std::string* pszDisplayName;  // receives the chosen item's name
    const char* lpszTitle;        // a line above the tree; none when null
    unsigned ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
};

// Runs the chooser modally over hwndOwner. The chosen item's list, which the caller releases
// through the allocator, or null when the user cancelled.
LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* pbi);

// While set, SHBrowseForFolderA runs this in place of the window: tests play the chooser's
// part with it. Empty restores the window.
using FolderChooserStandIn = std::function<LPITEMIDLIST(BROWSEINFOA&)>;
void SetFolderChooserStandIn(FolderChooserStandIn standIn);
