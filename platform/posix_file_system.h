// The creation run's file system on POSIX.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "core/file_system.h"
#include "platform/target_lookup.h"

// Only regular files are written. A directory, FIFO, device or socket, and a file of the
// kernel's pseudo file systems (proc, sysfs and the like), is refused by its type before it is
// opened, so that opening it has no side effect, and again once open, against a swap in
// between. The look-up made for a path's facts is kept with them and serves the opens of that
// path while they are held, so that the open goes where the facts were read. An open file holds an
// exclusive advisory lock (flock), so a second opener of the same file is refused while it is being
// written.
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
    // The look-up of strPath: the one kept with its facts while they are held, else a new one.
    std::shared_ptr<const CTargetLookup> LookUp(const std::string& strPath) const;
    OpenResult OpenForWriting(const std::string& strPath, int nCreateFlags) const;

    std::function<void(const std::string&)> m_betweenCheckAndOpen;
    std::weak_ptr<const CTargetLookup> m_kept;
};

// A write past the process's file-size limit would otherwise kill it with SIGXFSZ instead of
// failing with EFBIG, so that the user never sees why. Call once at start.
void IgnoreFileSizeSignal();
