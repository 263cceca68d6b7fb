// Dialog templates as data: the window's caption, size and font, and its controls in creation
// order, all in dialog units. The style bits keep the values the templates were written with.
#pragma once

#include <cstdint>
#include <span>

// Window styles.
inline constexpr uint32_t WS_POPUP = 0x80000000;
inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_CAPTION = 0x00C00000;
inline constexpr uint32_t WS_BORDER = 0x00800000;
inline constexpr uint32_t WS_SYSMENU = 0x00080000;
inline constexpr uint32_t WS_GROUP = 0x00020000;
inline constexpr uint32_t WS_TABSTOP = 0x00010000;
inline constexpr uint32_t WS_EX_APPWINDOW = 0x00040000;

// Dialog styles.
inline constexpr uint32_t DS_MODALFRAME = 0x80;
inline constexpr uint32_t DS_SETFONT = 0x40;

// Control styles, by class.
inline constexpr uint32_t SS_LEFT = 0x0;
inline constexpr uint32_t SS_ICON = 0x3;
inline constexpr uint32_t SS_TYPEMASK = 0x1F;
inline constexpr uint32_t SS_NOPREFIX = 0x80;
inline constexpr uint32_t ES_LEFT = 0x0;
inline constexpr uint32_t ES_AUTOHSCROLL = 0x80;
inline constexpr uint32_t BS_PUSHBUTTON = 0x0;
inline constexpr uint32_t BS_DEFPUSHBUTTON = 0x1;
inline constexpr uint32_t BS_AUTOCHECKBOX = 0x3;
inline constexpr uint32_t BS_GROUPBOX = 0x7;
inline constexpr uint32_t BS_TYPEMASK = 0xF;
inline constexpr uint32_t CBS_DROPDOWNLIST = 0x3;
inline constexpr uint32_t UDS_SETBUDDYINT = 0x2;
inline constexpr uint32_t UDS_ALIGNRIGHT = 0x4;
inline constexpr uint32_t UDS_AUTOBUDDY = 0x10;
inline constexpr uint32_t UDS_ARROWKEYS = 0x20;
inline constexpr uint32_t PBS_SMOOTH = 0x1;

enum class ControlClass { Static, Edit, Button, ComboBox, UpDown, Progress };

struct ControlTemplate {
    int nId;
    ControlClass controlClass;
    const char* pszText;
    int16_t x, y, cx, cy;
    uint32_t dwStyle;
    int nImageId = 0;  // an SS_ICON static's icon, by resource id, in place of a text
};

struct DialogTemplate {
    int nId;
    const char* pszCaption;
    int16_t x, y, cx, cy;
    const char* pszFontName;
    uint16_t nPointSize;
    uint32_t dwStyle;
    uint32_t dwExStyle;
    std::span<const ControlTemplate> controls;
};
