// The name and the extension of a path's last component, as the C runtime splits them.
#pragma once

#include <string>

struct PathNameParts {
    std::string strName;       // without the extension
    std::string strExtension;  // from the last dot on, the dot included; empty without one
};

// Only '/' ends a component: on Linux a backslash is a character of the name like any other, and
// a file called "report\2024.dat" keeps all of it when it moves.
PathNameParts SplitPathName(const std::string& strPath);
