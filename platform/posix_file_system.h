// The creation run's file system on POSIX.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <system_error>

#include "core/file_system.h"

// Only regular files are written. A directory, FIFO, device or socket, and a file of the
// kernel's pseudo file systems (proc, sysfs and the like), is refused by its type before it is
// opened, so that opening it has no side effect, and again once open, against a swap in
// between. An open file holds an exclusive advisory lock (flock), so a second opener of the
// same file is refused while it is being written.
class CPosixFileSystem : public IFileSystem {
public:
    CPosixFileSystem() = default;
    // betweenCheckAndOpen runs with the path after its type was looked at and before it is
    // opened, where another program may swap what the name leads to.
    explicit CPosixFileSystem(std::function<void(const std::string&)> betweenCheckAndOpen)
        : m_betweenCheckAndOpen(std::move(betweenCheckAndOpen)) {}

    OpenResult CreateNew(const std::string& strPath) override;
    OpenResult OpenExisting(const std::string& strPath) override;
    SpaceFacts GetSpaceFacts(const std::string& strPath) override;
    std::string ErrorText(std::error_code error) override;

private:
    OpenResult OpenForWriting(const std::string& strPath, int nCreateFlags) const;

    std::function<void(const std::string&)> m_betweenCheckAndOpen;
};

// The statfs types of the kernel's pseudo file systems, whose files are refused.
std::span<const uint32_t> KernelFileSystemTypes();

// The error for a path that names something other than a regular file.
std::error_code NotRegularFileError();

// The error for a file that another program holds open for writing.
std::error_code FileInUseError();

// A write past the process's file-size limit would otherwise kill it with SIGXFSZ instead of
// failing with EFBIG, so that the user never sees why. Call once at start.
void IgnoreFileSizeSignal();
