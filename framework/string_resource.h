// Texts from the program's string table.
#pragma once

#include <string>

#include "res/string_table.h"

// The string with this id into strText; false and an empty text when there is none.
inline bool AfxLoadString(int nId, std::string& strText) {
    const char* pszText = FindStringResource(nId);
    strText = pszText != nullptr ? pszText : "";
    return pszText != nullptr;
}
