// Looks up the dialogs' templates and initial data by resource id.
#pragma once

#include <cstdint>
#include <span>

#include "res/about_dialog_template.h"
#include "res/dialog_template.h"
#include "res/main_dialog_init.h"
#include "res/main_dialog_template.h"
#include "res/resource.h"

inline const DialogTemplate* FindDialogTemplate(int nId) {
    switch (nId) {
        case IDD_MAIN_DIALOG:
            return &g_mainDialogTemplate;
        case IDD_ABOUTBOX:
            return &g_aboutDialogTemplate;
        default:
            return nullptr;
    }
}

// Empty for a dialog without initial data.
inline std::span<const uint8_t> FindDialogInitData(int nId) {
    if (nId == IDD_MAIN_DIALOG) {
        return g_mainDialogInitData;
    }
    return {};
}
