#include "ui/main_dialog.h"

#include "core/core.h"
#include "core/creation_run.h"
#include "framework/control_description.h"
#include "framework/controls.h"
#include "framework/data_exchange.h"
#include "framework/paint_dc.h"
#include "framework/string_resource.h"
#include "framework/win_app.h"
#include "framework/window_menu.h"
#include "platform/entropy.h"
#include "platform/posix_file_system.h"
#include "platform/processor_budget.h"
#include "platform/working_directory.h"
#include "res/resource.h"
#include "ui/about_dlg.h"
#include "ui/minimised_icon.h"

inline constexpr char DEFAULT_FILE_NAME[] = "Testfile.Dat";
// What "..." does, for screen readers and as its tool tip.
inline constexpr char BROWSE_BUTTON_DESCRIPTION[] = "Choose a folder";

const std::array<MessageMapEntry<CTestFileDlg>, 7> CTestFileDlg::s_messageMap = {{
    {WM_SYSCOMMAND, 0, 0, &CTestFileDlg::OnSysCommand},
    {WM_PAINT, 0, 0, &CTestFileDlg::OnPaint},
    {WM_QUERYDRAGICON, 0, 0, &CTestFileDlg::OnQueryDragIcon},
    {WM_COMMAND, EN_CHANGE, IDC_SIZE, &CTestFileDlg::OnSizeChanged},
    {WM_COMMAND, CBN_SELCHANGE, IDC_UNIT, &CTestFileDlg::OnSizeChanged},
    {WM_COMMAND, BN_CLICKED, IDC_BROWSE, &CTestFileDlg::OnBrowse},
    {WM_COMMAND, BN_CLICKED, IDC_QUICK, &CTestFileDlg::OnQuickCreate},
}};

CTestFileDlg::CTestFileDlg(CWnd* pParent)
    : CDialog(IDD_MAIN_DIALOG, pParent),
      m_dwSize(0),
      m_bRandom(false),
      m_nUnit(-1),
      m_bQuick(false),
      m_bInitialised(false),
      m_hIcon(AfxLoadIcon(IDR_MAINFRAME)) {
    m_strFolder = CurrentDirectory();
    // A folder whose name is no text the box can show as it is (not UTF-8) would come back
    // from it as another, missing folder.
    if (!IsWindowText(m_strFolder)) {
        m_strFolder.clear();
    }
    // Appended as it stands: a folder of "/" gives "//Testfile.Dat", which names the same file.
    // A working folder that cannot be read (removed, or a parent not searchable) or shown
    // leaves the name relative to it, rather than pointing it at the root.
    m_strFilename = m_strFolder.empty() ? DEFAULT_FILE_NAME : m_strFolder + "/" + DEFAULT_FILE_NAME;
}

void CTestFileDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_FILENAME, m_strFilename);
    DDX_Text(pDX, IDC_SIZE, m_dwSize);
    DDX_Check(pDX, IDC_RANDOM, m_bRandom);
    DDX_CBIndex(pDX, IDC_UNIT, m_nUnit);
    DDX_Text(pDX, IDC_RESULT, m_strResult);
    DDX_Check(pDX, IDC_QUICK, m_bQuick);
}

bool CTestFileDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // The folder chooser needs no process-wide set-up here.

    // The About entry at the end of the window menu, below the system's own entries.
    static_assert((IDM_ABOUTBOX & SC_COMMAND_MASK) == IDM_ABOUTBOX);
    if (CMenu* pSysMenu = GetSystemMenu(false)) {
        std::string strAboutMenu;
        AfxLoadString(IDS_ABOUTBOX, strAboutMenu);
        if (!strAboutMenu.empty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu.c_str());
        }
    }

    SetIcon(m_hIcon, true);
    SetIcon(m_hIcon, false);

    m_bInitialised = false;
    GetDlgItemAs<CSpinButtonCtrl>(IDC_SIZE_SPIN)->SetRange32(0, 0x7FFF);
    m_pProgress = GetDlgItemAs<CProgressCtrl>(IDC_PROGRESS);
    DescribeControl(GetDlgItem(IDC_BROWSE), BROWSE_BUTTON_DESCRIPTION);
    m_nUnit = 0;
    UpdateData(false);
    m_bInitialised = true;
    return true;
}

bool CTestFileDlg::OnWndMsg(const AfxMessage& message) {
    return DispatchMessageMap<CTestFileDlg>(*this, s_messageMap, message) ||
           CDialog::OnWndMsg(message);
}

void CTestFileDlg::OnSysCommand(UINT nID, LPARAM) {
    if ((nID & SC_COMMAND_MASK) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        Default();
    }
}

// The desktops here never paint a minimised window; should one ask, the icon is drawn in the
// middle of it.
void CTestFileDlg::OnPaint() {
    if (!IsIconic()) {
        Default();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(static_cast<HDC>(&dc)), 0);
    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    CRect rect;
    GetClientRect(&rect);
    const int x = CentredIconOffset(rect.Width(), cxIcon);
    const int y = CentredIconOffset(rect.Height(), cyIcon);
    dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CTestFileDlg::OnQueryDragIcon() {
    return m_hIcon;
}

void CTestFileDlg::OnSizeChanged() {
    if (!m_bInitialised) {
        return;
    }
    UpdateData(true);
    UpdateResultText();
}

void CTestFileDlg::OnQuickCreate() {
    UpdateData(true);
    m_bRandom = m_bQuick;
    UpdateData(false);
}

void CTestFileDlg::UpdateResultText() {
    m_strResult = ResultTextFor(TotalBytes(m_dwSize, m_nUnit));
    UpdateData(false);
}

void CTestFileDlg::OnOK() {
    UpdateData(true);
    const CreationForm form{m_strFilename, m_dwSize, m_nUnit, m_bRandom, m_bQuick};
    CreationRequest request = RequestFromForm(form);
    request.usableProcessors = [] { return UsableProcessors(); };
    CPosixFileSystem fileSystem;
    RunCreation(request, fileSystem, *this, SystemEntropySeed());
}

bool CTestFileDlg::AskYesNo(const std::string& strQuestion) {
    return AfxMessageBox(strQuestion, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void CTestFileDlg::ShowErrorBox(std::error_code, const std::string& strText) {
    MessageBox(strText, "Error", MB_ICONINFORMATION);
}

void CTestFileDlg::BeginWaitCursor() {
    AfxGetApp()->BeginWaitCursor();
}

void CTestFileDlg::EndWaitCursor() {
    AfxGetApp()->EndWaitCursor();
}

void CTestFileDlg::ShowProgress(bool bShow) {
    m_pProgress->ShowWindow(bShow ? SW_SHOWNORMAL : SW_HIDE);
}

// The bar's bounds are 32-bit as the run gives them; the platform's bar takes them as int.
void CTestFileDlg::SetProgressRange32(uint32_t nLower, uint32_t nUpper) {
    m_pProgress->SetRange32(static_cast<int>(nLower), static_cast<int>(nUpper));
}

void CTestFileDlg::SetProgressPos(uint32_t nPos) {
    m_pProgress->SetPos(static_cast<int>(nPos));
}

void CTestFileDlg::SetProgressStep(uint32_t nStep) {
    m_pProgress->SetStep(static_cast<int>(nStep));
}

void CTestFileDlg::StepProgress() {
    m_pProgress->StepIt();
}
