// The name and the extension of a path's last component, as the C runtime splits them.
#pragma once

#include <string>

struct PathNameParts {
    std::string strName;       // without the extension
    std::string strExtension;  // from the last dot on, the dot included; empty without one
};

// Both '/' and '\' end a component: a name typed the other platform's way still splits.
PathNameParts SplitPathName(const std::string& strPath);
