#include "ui/split_path.h"

PathNameParts SplitPathName(const std::string& strPath) {
    const std::size_t nSeparator = strPath.rfind('/');
    const std::string strLast =
        nSeparator == std::string::npos ? strPath : strPath.substr(nSeparator + 1);
    const std::size_t nDot = strLast.rfind('.');
    if (nDot == std::string::npos) {
        return {strLast, {}};
    }
    return {strLast.substr(0, nDot), strLast.substr(nDot)};
}
