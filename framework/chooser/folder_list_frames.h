// What the chooser's folder worker and its owner say to each other: frames of a length and a
// body, a request naming a call and a folder, an answer to one (a listing comes in pieces).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Every call the chooser makes on the file system, each made by the worker alone.
enum class FolderCall : std::uint8_t {
    List = 1,        // the folders in strPath, which is watched from then on
    IsFolder = 2,    // whether strPath names a folder
    MakeFolder = 3,  // "New Folder" (or "New Folder 2" and on) in strPath
    Rename = 4,      // the folder strPath given the name strName
};

struct FolderRequest {
    std::uint64_t nId = 0;
    FolderCall call = FolderCall::List;
    std::string strPath;
    std::string strName;

    bool operator==(const FolderRequest&) const = default;
};

// What is inside a listed folder's folder, as far as the worker looked without waiting on
// another file system.
inline constexpr std::uint8_t FOLDERS_SHOWN = 1;    // a folder not hidden
inline constexpr std::uint8_t FOLDERS_HIDDEN = 2;   // a hidden folder
inline constexpr std::uint8_t FOLDERS_UNKNOWN = 4;  // not looked into: another mount, unreadable

// An answer. A listing (a large folder comes in several pieces, the last one marked) has the
// folders in strPath, hidden ones too; IsFolder's is bFailed when it is not a folder; MakeFolder's
// and Rename's strPath is the folder as it now is, strRefusal why the file system refused.
struct FolderAnswer {
    std::uint64_t nId = 0;  // the request's, or the last one received for an unasked listing
    FolderCall call = FolderCall::List;
    std::string strPath;
    std::vector<std::string> names;
    std::vector<std::uint8_t> inside;  // for each name: FOLDERS_ bits
    bool bLast = true;
    bool bFailed = false;   // not readable (no names), or no folder
    bool bChanged = false;  // a listing not asked for: the folder changed
    std::string strRefusal;
};

inline FolderAnswer MakeAnswer(std::uint64_t nId, FolderCall call, std::string strPath,
                               std::vector<std::string> names = {}) {
    FolderAnswer answer;
    answer.nId = nId;
    answer.call = call;
    answer.strPath = std::move(strPath);
    answer.names = std::move(names);
    return answer;
}

// The frames on the wire.
std::string EncodeRequest(const FolderRequest& request);
std::string EncodeAnswer(const FolderAnswer& answer);
// Takes every whole frame off the front of buffer; false when a frame makes no sense.
bool DecodeRequests(std::string& buffer, std::vector<FolderRequest>& requests);
bool DecodeAnswers(std::string& buffer, std::vector<FolderAnswer>& answers);
