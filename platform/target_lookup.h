// The file a run writes or a check reads, looked up once: its folder is opened by path with
// O_PATH, which acts on nothing, and its last name is from then on only taken relative to that
// folder, so that what is checked and measured is where the open goes.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <span>
#include <string>
#include <system_error>

class CTargetLookup {
public:
    explicit CTargetLookup(const std::string& strPath);
    ~CTargetLookup();
    CTargetLookup(const CTargetLookup&) = delete;
    CTargetLookup& operator=(const CTargetLookup&) = delete;

    const std::string& Path() const { return m_strPath; }

    // The folder, opened with O_PATH; -1 where it could not be (the open then says why).
    int FolderFd() const { return m_nFolderFd; }

    // What the name leads to, links followed, opened with O_PATH; -1 where nothing is there.
    int TargetFd() const { return m_nTargetFd; }
    // Its status, valid while TargetFd() is not -1.
    const struct stat& TargetStatus() const { return m_targetStatus; }
    bool IsRegularFile() const { return m_nTargetFd >= 0 && S_ISREG(m_targetStatus.st_mode); }

    // Why the name cannot be a file of a run or a check, found without opening it (opening a
    // device node can act on the device); nothing where the open is left to decide. Worked
    // out once: the descriptors' file systems do not change.
    std::error_code Refusal() const;

    // openat of the name in the folder; -1 with errno set where it fails, the folder's own
    // failure where it could not be opened.
    int OpenName(int nFlags, mode_t mode) const;

private:
    std::string m_strPath;
    std::string m_strName;
    int m_nFolderFd = -1;
    int m_nFolderErrno = 0;
    int m_nTargetFd = -1;
    struct stat m_targetStatus {};
    mutable std::optional<std::error_code> m_refusal;
};

// The same refusal made again on what an open reached: the name may have been swapped for
// something else since it was looked at.
std::error_code RefusalOfOpenFile(int nFd);

// The statfs types of the kernel's pseudo file systems, whose files are refused.
std::span<const uint32_t> KernelFileSystemTypes();
bool IsKernelFileSystemType(uint32_t dwType);

// The folder a path's last name is in: "." for a bare name, so that a name relative to the
// working directory is looked at there.
std::string FolderOfPath(const std::string& strPath);

// The error for a path that names something other than a regular file.
std::error_code NotRegularFileError();

// The error for a file that another program holds open for writing.
std::error_code FileInUseError();

// The path of what a descriptor leads to, as the kernel gives it; empty where it does not.
std::string PathOfDescriptor(int nFd);

// A readable descriptor for what an O_PATH one leads to, opened through /proc without taking
// any name again; -1 where that cannot be. Only for a regular file or a folder, which opening
// does not act on.
int ReopenForReading(int nPathFd);
