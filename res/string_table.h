// The program's string table and its lookup by id.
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

// Null when the table holds no such string.
inline const char* FindStringResource(int nId) {
    for (const StringResource& entry : g_stringTable) {
        if (entry.nId == nId) {
            return entry.pszText;
        }
    }
    return nullptr;
}
