// Dialog data exchange between controls and members.
#pragma once

#include <cstdint>
#include <string>

#include "core/decimal_text.h"

class CWnd;

inline constexpr char UNSIGNED_NUMBER_REFUSAL[] =
    "Please enter a whole number from 0 to 4294967295.";

// Thrown by CDataExchange::Fail and caught by UpdateData.
struct CDataExchangeFailure {};

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, bool bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

    // The control to exchange with next; it is where Fail puts the focus.
    CWnd* PrepareCtrl(int nIdc);
    // Puts the focus back into the last control, its text selected, and stops the exchange.
    [[noreturn]] void Fail();

    const bool m_bSaveAndValidate;  // true: controls into members
    CWnd* const m_pDlgWnd;

private:
    CWnd* m_pLastControl = nullptr;
};

void DDX_Text(CDataExchange* pDX, int nIdc, std::string& value);
void DDX_Text(CDataExchange* pDX, int nIdc, uint32_t& value);
void DDX_Check(CDataExchange* pDX, int nIdc, bool& value);
void DDX_CBIndex(CDataExchange* pDX, int nIdc, int& value);
