// What this process holds, as /proc has it: for tests that whatever they opened and closed
// again left no descriptor, thread or child behind.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

// The entries of a folder such as /proc/self/fd or /proc/self/task.
inline int CountEntries(const char* pszFolder) {
    int nCount = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(pszFolder)) {
        ++nCount;
    }
    return nCount;
}

// Our children, those that were killed but have not been reaped among them.
inline int Children() {
    int nChildren = 0;
    const std::string strUs = std::to_string(::getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream status(entry.path() / "status");
        std::string strLine;
        while (std::getline(status, strLine)) {
            if (strLine.rfind("PPid:", 0) == 0) {
                nChildren += strLine.substr(strLine.find_first_not_of(" \t", 5)) == strUs;
                break;
            }
        }
    }
    return nChildren;
}
