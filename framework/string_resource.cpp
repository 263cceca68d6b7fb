#include "framework/string_resource.h"

#include "res/string_table.h"

bool LoadString(int nId, std::string& strText) {
    for (const StringResource& entry : g_stringTable) {
        if (entry.nId == nId) {
            strText = entry.pszText;
            return true;
        }
    }
    strText.clear();
    return false;
}
