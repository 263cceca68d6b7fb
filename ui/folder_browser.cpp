#include "ui/folder_browser.h"

#include <cstring>
#include <utility>

#include "framework/string_resource.h"

CFolderBrowser::CFolderBrowser(CWnd* hwndOwner, LPCITEMIDLIST pidlRoot, int nIdTitle)
    : m_bi{}, m_hwndBrowser(nullptr) {
    SetOwner(hwndOwner);
    SetRoot(pidlRoot);
    m_bi.lpszTitle = nullptr;
    SetTitle(nIdTitle);  // 0, or an id that names no string: no title
    m_bi.lpfn = &CFolderBrowser::BrowseCallbackProc;
    m_bi.lParam = reinterpret_cast<LPARAM>(this);
    m_bi.pszDisplayName = &m_szDisplayName;
}

CFolderBrowser::~CFolderBrowser() = default;

void CFolderBrowser::SetOwner(CWnd* hwndOwner) {
    if (m_hwndBrowser == nullptr) {
        m_bi.hwndOwner = hwndOwner;
    }
}

void CFolderBrowser::SetRoot(LPCITEMIDLIST pidlRoot) {
    if (m_hwndBrowser == nullptr) {
        m_bi.pidlRoot = pidlRoot;
    }
}

void CFolderBrowser::SetFlags(unsigned ulFlags) {
    if (m_hwndBrowser == nullptr) {
        m_bi.ulFlags = ulFlags;
    }
}

void CFolderBrowser::SetTitle(const std::string& strTitle) {
    if (m_hwndBrowser != nullptr) {
        return;
    }
    auto pszTitle = std::make_unique<char[]>(strTitle.size() + 1);
    std::memcpy(pszTitle.get(), strTitle.c_str(), strTitle.size() + 1);
    m_pszTitle = std::move(pszTitle);
    m_bi.lpszTitle = m_pszTitle.get();
}

bool CFolderBrowser::SetTitle(int nIdTitle) {
    std::string strTitle;
    if (nIdTitle <= 0 || !AfxLoadString(nIdTitle, strTitle)) {
        return false;
    }
    SetTitle(strTitle);
    return true;
}

std::string CFolderBrowser::GetDisplayName() const {
    return m_szDisplayName.substr(0, m_szDisplayName.find('\0'));
}

bool CFolderBrowser::Browse() {
    bool bResult = false;
    LPITEMIDLIST pidl = SHBrowseForFolderA(&m_bi);
    if (pidl != nullptr) {
        m_strPath.clear();
        if ((m_bi.ulFlags & BIF_RETURNONLYFSDIRS) != 0 &&
            SHGetPathFromIDListA(pidl, m_szDisplayName)) {
            m_strPath = m_szDisplayName;
            bResult = true;
        }
        IMalloc* pMalloc = nullptr;
        if (Succeeded(SHGetMalloc(&pMalloc))) {
            pMalloc->Free(pidl);
            pMalloc->Release();
        }
    }
    m_hwndBrowser = nullptr;
    return bResult;
}

int CFolderBrowser::BrowseCallbackProc(HWND hwnd, unsigned uMsg, LPARAM lParam, LPARAM lpData) {
    auto* pBrowser = reinterpret_cast<CFolderBrowser*>(lpData);
    pBrowser->m_hwndBrowser = hwnd;
    switch (uMsg) {
        case BFFM_INITIALIZED:
            pBrowser->OnInitialized();
            break;
        case BFFM_SELCHANGED:
            pBrowser->OnSelChanged(reinterpret_cast<LPCITEMIDLIST>(lParam));
            break;
        case BFFM_VALIDATEFAILEDA:
            pBrowser->EnableOK(false);
            break;
        default:
            break;
    }
    return 0;
}

void CFolderBrowser::OnInitialized() {}

void CFolderBrowser::OnSelChanged(LPCITEMIDLIST) {}

void CFolderBrowser::EnableOK(bool bEnable) {
    if (m_hwndBrowser != nullptr) {
        m_hwndBrowser->EnableOK(bEnable);
    }
}

void CFolderBrowser::SetSelection(const std::string& strPath) {
    if (m_hwndBrowser != nullptr) {
        m_hwndBrowser->SetSelection(strPath);
    }
}

void CFolderBrowser::SetStatusText(const std::string& strText) {
    if (m_hwndBrowser != nullptr) {
        m_hwndBrowser->SetStatusText(strText);
    }
}

CStartFolderBrowser::CStartFolderBrowser(CWnd* hwndOwner, int nIdTitle, std::string strStartFolder)
    : CFolderBrowser(hwndOwner, nullptr, nIdTitle), m_strStartFolder(std::move(strStartFolder)) {}

CStartFolderBrowser::~CStartFolderBrowser() = default;

void CStartFolderBrowser::SetStartFolder(const std::string& strStartFolder) {
    m_strStartFolder = strStartFolder;
}

void CStartFolderBrowser::OnInitialized() {
    SetSelection(m_strStartFolder);
    SetStatusText(m_strStartFolder);
}

void CStartFolderBrowser::OnSelChanged(LPCITEMIDLIST pidl) {
    std::string strPath;
    if (!SHGetPathFromIDListA(pidl, strPath)) {
        strPath.clear();  // no file-system path: an empty status line
    }
    SetStatusText(strPath);
}
