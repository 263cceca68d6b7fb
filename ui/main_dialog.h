// The main dialog: the form, its handlers, and the creation run on "&Create".
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/run_host.h"
#include "framework/dialog.h"
#include "framework/icon.h"
#include "framework/messages.h"

class CProgressCtrl;

class CTestFileDlg : public CDialog, private IRunHost {
public:
    explicit CTestFileDlg(CWnd* pParent = nullptr);

    // The form, exchanged with the controls in this order.
    std::string m_strFilename;
    uint32_t m_dwSize;
    bool m_bRandom;
    int m_nUnit;  // index into g_unitMultipliers once initialised
    std::string m_strResult;
    bool m_bQuick;

    std::string m_strFolder;  // where the folder chooser starts

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
    void OnOK() override;  // the creation run; the dialog stays open
    bool OnWndMsg(const AfxMessage& message) override;

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnSizeChanged();
    void OnQuickCreate();
    void OnBrowse();  // "..."
    void UpdateResultText();

private:
    // The run's host: the question and error boxes, the wait cursor and the progress bar.
    bool AskYesNo(const std::string& strQuestion) override;
    void ShowErrorBox(std::error_code error, const std::string& strText) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void ShowProgress(bool bShow) override;
    void SetProgressRange32(uint32_t nLower, uint32_t nUpper) override;
    void SetProgressPos(uint32_t nPos) override;
    void SetProgressStep(uint32_t nStep) override;
    void StepProgress() override;

    bool m_bInitialised;
    HICON m_hIcon;                         // the application's icon, shared, never released
    CProgressCtrl* m_pProgress = nullptr;  // looked up once: the run steps it once per block

    static const std::array<MessageMapEntry<CTestFileDlg>, 7> s_messageMap;
};
