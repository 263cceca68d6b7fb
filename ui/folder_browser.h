// The folder chooser, wrapped: the description record and the chooser's events passed on to
// virtual hooks, and a chooser that opens at a start folder and shows each highlighted path.
#pragma once

#include <memory>
#include <string>

#include "framework/shell_folder.h"

class CWnd;

class CFolderBrowser {
public:
    CFolderBrowser(CWnd* hwndOwner, LPCITEMIDLIST pidlRoot, int nIdTitle);
    virtual ~CFolderBrowser();
    CFolderBrowser(const CFolderBrowser&) = delete;
    CFolderBrowser& operator=(const CFolderBrowser&) = delete;

    // These change nothing while the chooser is open.
    void SetOwner(CWnd* hwndOwner);
    void SetRoot(LPCITEMIDLIST pidlRoot);  // stays the caller's
    void SetFlags(unsigned ulFlags);
    void SetTitle(const std::string& strTitle);
    bool SetTitle(int nIdTitle);  // false when the id names no string

    std::string GetDisplayName() const;
    const std::string& GetPath() const { return m_strPath; }

    // True when the user confirmed an item and it has a file-system path.
    bool Browse();

    static int BrowseCallbackProc(HWND hwnd, unsigned uMsg, LPARAM lParam, LPARAM lpData);

    // Requests to the open chooser; they send nothing while it is not open.
    void EnableOK(bool bEnable);
    void SetSelection(const std::string& strPath);
    void SetStatusText(const std::string& strText);

protected:
    virtual void OnInitialized();
    virtual void OnSelChanged(LPCITEMIDLIST pidl);  // the list is the chooser's

private:
    std::unique_ptr<char[]> m_pszTitle;
    BROWSEINFOA m_bi;
    std::string m_szDisplayName;
    std::string m_strPath;
    HWND m_hwndBrowser;
};

class CStartFolderBrowser : public CFolderBrowser {
public:
    CStartFolderBrowser(CWnd* hwndOwner, int nIdTitle, std::string strStartFolder = {});
    ~CStartFolderBrowser() override;

    void SetStartFolder(const std::string& strStartFolder);

protected:
    void OnInitialized() override;
    void OnSelChanged(LPCITEMIDLIST pidl) override;

private:
    std::string m_strStartFolder;
};
