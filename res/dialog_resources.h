// Looks up the dialogs' templates and initial data by resource id.
#pragma once

#include <cstdint>
#include <span>

#include "res/dialog_template.h"
#include "res/main_dialog_init.h"
#include "res/main_dialog_template.h"
#include "res/resource.h"

inline const DialogTemplate* FindDialogTemplate(int nId) {
    return nId == IDD_MAIN_DIALOG ? &g_mainDialogTemplate : nullptr;
}

// Empty for a dialog without initial data.
inline std::span<const uint8_t> FindDialogInitData(int nId) {
    if (nId == IDD_MAIN_DIALOG) {
        return g_mainDialogInitData;
    }
    return {};
}
