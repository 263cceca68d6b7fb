// Looks up icon groups by resource id.
#pragma once

#include <array>

#include "res/icon_image.h"
#include "res/icon_images.h"
#include "res/resource.h"

inline constexpr std::array<IconGroup, 1> g_iconGroups = {{
    {IDR_MAINFRAME, g_mainFrameImages},
}};

// Null when there is no such group.
inline const IconGroup* FindIconGroup(int nId) {
    for (const IconGroup& group : g_iconGroups) {
        if (group.nId == nId) {
            return &group;
        }
    }
    return nullptr;
}
