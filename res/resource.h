// Resource and control identifiers.
#pragma once

inline constexpr int IDC_STATIC = -1;

inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDD_MAIN_DIALOG = 102;
inline constexpr int IDR_MAINFRAME = 128;

inline constexpr int IDC_FILENAME = 1000;
inline constexpr int IDC_BROWSE = 1001;
inline constexpr int IDC_SIZE = 1002;
inline constexpr int IDC_SIZE_SPIN = 1003;
inline constexpr int IDC_UNIT = 1004;
inline constexpr int IDC_RANDOM = 1005;
inline constexpr int IDC_RESULT = 1006;
inline constexpr int IDC_PROGRESS = 1008;
inline constexpr int IDC_QUICK = 1009;

inline constexpr int IDM_ABOUTBOX = 0x0010;

// Command ids of the standard buttons.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
