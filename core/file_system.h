// What the creation run needs of the operating system's files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

// One open file, owned by the run from its open to its close. Closing happens at the latest
// when the object is destroyed.
class IFile {
public:
    virtual ~IFile() = default;

    // Writes all nBytes at the current position, which then advances, or reports why not.
    virtual std::error_code Write(const void* pData, std::size_t nBytes) = 0;

    // Makes the file exactly qwLength bytes long, reserving space when it grows. On failure
    // the file keeps its previous length.
    virtual std::error_code SetLength(uint64_t qwLength) = 0;

    // The file's length as the file system now gives it.
    virtual std::error_code GetLength(uint64_t& qwLength) = 0;

    // The bytes that reached the file through Write, those of a write that failed part-way
    // included.
    virtual uint64_t BytesWritten() const = 0;

    // Releases the file; later calls do nothing and report no error.
    virtual std::error_code Close() = 0;

    // Waits until what was written, and the length, are on the medium. A file that cannot
    // say so fails rather than claim it.
    virtual std::error_code Sync() {
        return std::make_error_code(std::errc::operation_not_supported);
    }
};

struct OpenResult {
    std::unique_ptr<IFile> pFile;  // null when the open failed
    std::error_code error;         // why it failed; std::errc::file_exists when the name exists
};

// What the file system that would hold a path says about it, asked before anything there is
// opened. Each fact errs towards letting the run go ahead: a limit or a room that cannot be
// told is left at what stops nothing.
struct SpaceFacts {
    // The largest length a file there can have.
    uint64_t qwLargestFileLength = std::numeric_limits<int64_t>::max();
    // The bytes this process may still fill there; empty when that cannot be told.
    std::optional<uint64_t> qwFreeBytes;
    // What the file at the path already takes up, which an overwrite writes over again (blocks
    // it shares with another file are not: writing them takes new ones).
    uint64_t qwHeldBytes = 0;
    // A length set there takes its space at once, or fails when the space is not there.
    bool bReservesSpace = false;
    // Bytes written there may take less room than their count (compression, deduplication).
    bool bCompresses = false;
    // What opening the file takes from the room before any byte is written: an overlay copies
    // a file of its lower layer up whole.
    uint64_t qwCopiedBytes = 0;
    // What the file system keeps of this look for the open that follows (the folder, held
    // open, so that the open goes where the facts were read); let go with the facts.
    std::shared_ptr<const void> pKept;
};

class IFileSystem {
public:
    virtual ~IFileSystem() = default;

    // Creates a new file for writing, held by nobody else. Fails with file_exists when the
    // name is taken by a file that could be overwritten; a name taken by anything else fails
    // with the error that says why it cannot be, without anything being opened.
    virtual OpenResult CreateNew(const std::string& strPath) = 0;

    // Opens an existing file for writing, held by nobody else, without truncating it.
    virtual OpenResult OpenExisting(const std::string& strPath) = 0;

    // The facts of the file system of strPath (of its folder while it does not exist).
    virtual SpaceFacts GetSpaceFacts(const std::string& strPath) = 0;

    // The system's own text for an error, as it stands.
    virtual std::string ErrorText(std::error_code error) = 0;
};
