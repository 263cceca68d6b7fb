// A fresh folder for one test, under $TMPDIR or /tmp.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <string>

// Empty, with a failure recorded, when it cannot be made.
inline std::string MakeTempFolder(const std::string& strPrefix) {
    const char* szBase = std::getenv("TMPDIR");
    std::string strTemplate = std::string(szBase != nullptr && *szBase != '\0' ? szBase : "/tmp") +
                              "/" + strPrefix + "-XXXXXX";
    if (::mkdtemp(strTemplate.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp " << strTemplate << ": " << std::strerror(errno);
        return {};
    }
    return strTemplate;
}
