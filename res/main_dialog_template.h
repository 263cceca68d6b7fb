// The main dialog's template.
#pragma once

#include <array>

#include "res/dialog_template.h"
#include "res/resource.h"

inline constexpr uint32_t VISIBLE_CHILD = WS_CHILD | WS_VISIBLE;

// clang-format off
inline constexpr std::array<ControlTemplate, 14> g_mainDialogControls = {{
    {IDC_STATIC,    ControlClass::Static,   "Filename",        7,  10,  29,  8, VISIBLE_CHILD | SS_LEFT | WS_GROUP},
    {IDC_FILENAME,  ControlClass::Edit,     "",               46,   8, 192, 12, VISIBLE_CHILD | ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
    {IDC_BROWSE,    ControlClass::Button,   "...",           241,   7,  14, 14, VISIBLE_CHILD | BS_PUSHBUTTON | WS_TABSTOP},
    {IDC_STATIC,    ControlClass::Static,   "Size",            7,  26,  18,  8, VISIBLE_CHILD | SS_LEFT | WS_GROUP},
    {IDC_SIZE,      ControlClass::Edit,     "",               46,  24, 138, 12, VISIBLE_CHILD | ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
    {IDC_SIZE_SPIN, ControlClass::UpDown,   "Spin1",         173,  23,  11, 14, VISIBLE_CHILD | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS},
    {IDC_UNIT,      ControlClass::ComboBox, "",              190,  24,  48, 56, VISIBLE_CHILD | CBS_DROPDOWNLIST | WS_TABSTOP},
    {IDC_RANDOM,    ControlClass::Button,   "&Random content", 46, 42,  69, 10, VISIBLE_CHILD | BS_AUTOCHECKBOX | WS_TABSTOP},
    {IDOK,          ControlClass::Button,   "&Create",       260,   7,  50, 14, VISIBLE_CHILD | BS_DEFPUSHBUTTON | WS_TABSTOP},
    {IDCANCEL,      ControlClass::Button,   "Cl&ose",        260,  23,  50, 14, VISIBLE_CHILD | BS_PUSHBUTTON | WS_TABSTOP},
    {IDC_STATIC,    ControlClass::Button,   "Resulting File:", 7,  54, 306, 26, VISIBLE_CHILD | BS_GROUPBOX},
    {IDC_RESULT,    ControlClass::Static,   "0 Bytes",        14,  65, 293,  8, VISIBLE_CHILD | SS_LEFT | WS_GROUP},
    {IDC_PROGRESS,  ControlClass::Progress, "Progress1",      11,  66, 298, 10, WS_CHILD | PBS_SMOOTH | WS_BORDER},
    {IDC_QUICK,     ControlClass::Button,   "Quick Create",  133,  42,  57, 10, VISIBLE_CHILD | BS_AUTOCHECKBOX | WS_TABSTOP},
}};
// clang-format on

inline constexpr DialogTemplate g_mainDialogTemplate = {
    IDD_MAIN_DIALOG,
    "Vantor",
    0,
    0,
    320,
    87,
    "MS Sans Serif",
    8,
    0x90C800C0,  // WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT
    WS_EX_APPWINDOW,
    g_mainDialogControls,
};
static_assert(g_mainDialogTemplate.dwStyle ==
              (WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT));
