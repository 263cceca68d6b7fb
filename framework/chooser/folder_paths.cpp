#include "framework/chooser/folder_paths.h"

#include <vector>

std::string CleanPath(const std::string& strPath) {
    const bool bAbsolute = !strPath.empty() && strPath.front() == '/';
    std::vector<std::string> parts;
    std::size_t nStart = 0;
    while (nStart <= strPath.size()) {
        const std::size_t nEnd = std::min(strPath.find('/', nStart), strPath.size());
        const std::string strPart = strPath.substr(nStart, nEnd - nStart);
        if (strPart == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!bAbsolute) {
                parts.push_back(strPart);  // a relative text may climb above its start
            }
        } else if (!strPart.empty() && strPart != ".") {
            parts.push_back(strPart);
        }
        nStart = nEnd + 1;
    }
    std::string strClean = bAbsolute ? "/" : "";
    for (const std::string& strPart : parts) {
        if (!strClean.empty() && strClean.back() != '/') {
            strClean += '/';
        }
        strClean += strPart;
    }
    return strClean.empty() && !strPath.empty() ? "." : strClean;
}

std::string ExpandHome(const std::string& strText, const std::string& strHome,
                       const HomeOfUser& homeOfUser) {
    if (strText.empty() || strText.front() != '~') {
        return strText;
    }
    const std::size_t nSlash = std::min(strText.find('/'), strText.size());
    const std::string strUser = strText.substr(1, nSlash - 1);
    if (strUser.empty()) {
        return strHome + strText.substr(nSlash);
    }
    if (homeOfUser) {
        if (const std::optional<std::string> home = homeOfUser(strUser)) {
            return *home + strText.substr(nSlash);
        }
    }
    return strText;
}

std::string ResolveTypedFolder(const std::string& strText, const std::string& strHome,
                               const std::string& strBase, const HomeOfUser& homeOfUser) {
    if (strText.empty()) {
        return {};
    }
    const std::string strExpanded = ExpandHome(strText, strHome, homeOfUser);
    if (strExpanded.empty()) {
        return {};  // "~" without a home
    }
    if (strExpanded.front() == '/') {
        return CleanPath(strExpanded);
    }
    return CleanPath(strBase + "/" + strExpanded);
}

bool IsInsideHiddenFolder(const std::string& strPath) {
    return strPath.find("/.") != std::string::npos;
}

std::string ParentFolder(const std::string& strPath) {
    const std::string strClean = CleanPath(strPath);
    const std::size_t nSlash = strClean.find_last_of('/');
    if (nSlash == std::string::npos || nSlash == 0) {
        return "/";
    }
    return strClean.substr(0, nSlash);
}
