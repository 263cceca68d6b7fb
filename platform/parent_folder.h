// The folder a path's last name is in.
#pragma once

#include <string>

// "." for a bare name, so that a name relative to the working directory is looked at there.
inline std::string ParentFolder(const std::string& strPath) {
    const std::size_t nSlash = strPath.find_last_of('/');
    if (nSlash == std::string::npos) {
        return ".";
    }
    return nSlash == 0 ? "/" : strPath.substr(0, nSlash);
}
