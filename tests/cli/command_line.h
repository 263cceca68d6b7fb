// A command line written as one string, for the parsers' tests: split at blanks, '' standing
// for an empty argument.
#pragma once

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

class CCommandLine {
public:
    explicit CCommandLine(const std::string& strLine) {
        std::istringstream in(strLine);
        for (std::string strWord; in >> strWord;) {
            m_words.push_back(strWord == "''" ? "" : strWord);
        }
        m_arguments.assign(m_words.begin(), m_words.end());
    }
    // The views point into the words.
    CCommandLine(const CCommandLine&) = delete;
    CCommandLine& operator=(const CCommandLine&) = delete;

    const std::vector<std::string_view>& Arguments() const { return m_arguments; }

private:
    std::vector<std::string> m_words;
    std::vector<std::string_view> m_arguments;
};
