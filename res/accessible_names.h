// Names that screen readers announce for controls whose template gives them no label before
// them. Kept beside the templates, which stay as they were drawn.
#pragma once

#include <array>
#include <span>

#include "res/resource.h"

struct AccessibleName {
    int nControlId;
    const char* pszName;
};

inline constexpr std::array<AccessibleName, 3> g_mainDialogAccessibleNames = {{
    {IDC_UNIT, "Unit"},
    {IDC_SIZE_SPIN, "Size steps"},
    {IDC_PROGRESS, "Progress"},  // its template text is a placeholder nobody sees
}};

// Empty for a dialog that needs none.
inline std::span<const AccessibleName> FindAccessibleNames(int nDialogId) {
    if (nDialogId == IDD_MAIN_DIALOG) {
        return g_mainDialogAccessibleNames;
    }
    return {};
}
