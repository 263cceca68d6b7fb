// The creation run's file system on POSIX.
#pragma once

#include <string>
#include <system_error>

#include "core/file_system.h"

// Only regular files are written: a directory, FIFO, device or socket is refused at the
// open and never blocks it. An open file holds an exclusive advisory lock (flock), so a
// second opener of the same file is refused while it is being written.
class CPosixFileSystem final : public IFileSystem {
public:
    OpenResult CreateNew(const std::string& strPath) override;
    OpenResult OpenExisting(const std::string& strPath) override;
    std::string ErrorText(std::error_code error) override;
};

// The error for a path that names something other than a regular file.
std::error_code NotRegularFileError();

// A write past the process's file-size limit would otherwise kill it with SIGXFSZ instead of
// failing with EFBIG, so that the user never sees why. Call once at start.
void IgnoreFileSizeSignal();
