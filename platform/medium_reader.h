// Reading a file back from its medium rather than from the page cache, for checking what a
// run wrote. Needs no privilege: only the file's own clean pages are dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

class CMediumReader {
public:
    CMediumReader() = default;
    ~CMediumReader();
    CMediumReader(const CMediumReader&) = delete;
    CMediumReader& operator=(const CMediumReader&) = delete;

    // Opens a regular file read-only; anything else, the kernel's pseudo-files among it, is
    // refused as the writer refuses it, without opening a device.
    std::error_code Open(const std::string& strPath);

    std::error_code GetLength(uint64_t& qwLength);

    // Writes the file's dirty pages out and drops its cached ones, so that what follows is
    // read from the device; a file system without a cache to drop reads as it is.
    std::error_code DropCachedPages();

    // Up to nBytes at the current position; nRead is 0 at the end.
    std::error_code Read(void* pBuffer, std::size_t nBytes, std::size_t& nRead);

private:
    int m_nFd = -1;
};
