// The About box's template.
#pragma once

#include <array>

#include "res/dialog_template.h"
#include "res/resource.h"

// clang-format off
inline constexpr std::array<ControlTemplate, 3> g_aboutDialogControls = {{
    {IDC_STATIC, ControlClass::Static, "",                    11, 17,  20, 20, WS_CHILD | WS_VISIBLE | SS_ICON, IDR_MAINFRAME},
    {IDC_STATIC, ControlClass::Static, "Vantor Version 1.0",  40, 10, 119,  8, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | WS_GROUP},
    {IDOK,       ControlClass::Button, "OK",                 178,  7,  50, 14, WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP},
}};
// clang-format on

inline constexpr DialogTemplate g_aboutDialogTemplate = {
    IDD_ABOUTBOX,
    "About Vantor",
    0,
    0,
    235,
    55,
    "MS Sans Serif",
    8,
    0x80C800C0,  // WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT
    0,
    g_aboutDialogControls,
};
static_assert(g_aboutDialogTemplate.dwStyle ==
              (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT));
