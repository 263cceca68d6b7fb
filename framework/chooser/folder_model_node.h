// The folder model's rows, shared by its two halves: the rows themselves and their reading.
#pragma once

#include <QFile>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "framework/chooser/folder_model.h"
#include "framework/chooser/folder_names.h"

inline QString ShownName(const std::string& strName) {
    return QFile::decodeName(QByteArray::fromStdString(strName));
}

// A name as the rows are ordered: as shown, then byte by byte for names shown alike.
struct SortName {
    QString shown;
    const std::string* pName;

    bool operator<(const SortName& other) const {
        const int nOrder = CompareNames(shown, other.shown);
        return nOrder != 0 ? nOrder < 0 : *pName < *other.pName;
    }
};

struct CFolderModel::CNode {
    enum class State { Unread, Asked, Read };

    std::string strName;
    QString shown;
    std::string strPath;
    CNode* pParent = nullptr;
    std::vector<std::unique_ptr<CNode>> children;  // the rows, in order
    std::vector<std::string> entries;              // the last listing's folders, hidden ones too
    std::vector<std::uint8_t> entriesInside;       // what each of them holds: FOLDERS_ bits
    std::vector<std::string> pieces;               // of the listing on its way
    std::vector<std::uint8_t> piecesInside;
    State state = State::Unread;
    bool bStale = false;  // read by a worker that has gone: read again when opened
    std::uint8_t nInside = FOLDERS_UNKNOWN;  // what its parent's listing saw in it
    QString trouble;                         // why its last listing failed
    std::uint64_t nReadAt = 0;               // the request the last listing answered
    // Shown before a listing has it: kept until the answer to a request sent after it was made.
    std::uint64_t nKeepBefore = 0;

    SortName Key() const { return {shown, &strName}; }
    int Row() const {
        // The rows are in order: a view asks for a row's place often, and a folder may be large.
        const auto& siblings = pParent->children;
        const auto at = std::lower_bound(siblings.begin(), siblings.end(), Key(),
                                         [](const std::unique_ptr<CNode>& pNode,
                                            const SortName& key) { return pNode->Key() < key; });
        if (at != siblings.end() && at->get() == this) {
            return static_cast<int>(at - siblings.begin());
        }
        return -1;
    }
    CNode* Child(const std::string& strChild) const {
        for (const auto& pChild : children) {
            if (pChild->strName == strChild) {
                return pChild.get();
            }
        }
        return nullptr;
    }
};
