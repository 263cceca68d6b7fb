#include "platform/mount_table.h"

#include <algorithm>
#include <sstream>

namespace {

// The table writes a space, tab, newline and backslash in a path as three octal digits.
std::string Unescaped(const std::string& strField) {
    std::string strPath;
    for (std::size_t n = 0; n < strField.size(); ++n) {
        const std::string strDigits = strField.substr(n + 1, 3);
        if (strField[n] == '\\' && strDigits.size() == 3 &&
            strDigits.find_first_not_of("01234567") == std::string::npos) {
            strPath += static_cast<char>(std::stoi(strDigits, nullptr, 8));
            n += 3;
        } else {
            strPath += strField[n];
        }
    }
    return strPath;
}

}  // namespace

std::vector<std::string> SplitText(const std::string& strText, char cSeparator) {
    std::vector<std::string> parts;
    std::istringstream in(strText);
    for (std::string strPart; std::getline(in, strPart, cSeparator);) {
        parts.push_back(strPart);
    }
    return parts;
}

std::vector<MountLine> ParseMountTable(const std::string& strMountInfo) {
    std::vector<MountLine> mounts;
    for (const std::string& strLine : SplitText(strMountInfo, '\n')) {
        // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [TAGS...] - TYPE SOURCE SUPER-OPTIONS
        const std::vector<std::string> fields = SplitText(strLine, ' ');
        const auto separator =
            std::find(fields.begin() + std::min<std::size_t>(fields.size(), 6), fields.end(), "-");
        if (fields.size() < 6 || separator == fields.end() || fields.end() - separator < 4) {
            continue;
        }
        mounts.push_back({Unescaped(fields[3]), Unescaped(fields[4]), *(separator + 1),
                          SplitText(fields[5], ','), SplitText(*(separator + 3), ',')});
    }
    return mounts;
}
