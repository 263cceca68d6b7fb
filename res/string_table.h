// The string table.
#pragma once

#include <array>

#include "res/resource.h"

struct StringResource {
    int nId;
    const char* pszText;
};

inline constexpr std::array<StringResource, 1> g_stringTable = {{
    {IDS_ABOUTBOX, "&About Vantor..."},
}};
