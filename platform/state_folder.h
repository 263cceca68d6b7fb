// Where vantor keeps what must outlive a run and a medium: $XDG_STATE_HOME/vantor, by default
// ~/.local/state/vantor; and the small files kept there and beside the check files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

// The folder, made (mode 0700) when missing; empty when no home can be found or it cannot be
// made. An XDG_STATE_HOME that is not an absolute path is ignored, as the XDG rules say.
std::optional<std::string> StateFolder();

// What names a folder's file system for as long as it is mounted, and across mounts where the
// file system says so (ext4's and btrfs's f_fsid come from their UUID): the statfs f_fsid and
// the device number, in hexadecimal. Empty when the folder cannot be looked at.
std::optional<std::string> FileSystemIdentity(const std::string& strFolder);

// Whether a folder is on one of the kernel's own file systems (proc, sysfs and the like, or
// devtmpfs, the memory under /dev): no medium is there to fill or check.
bool IsOnKernelFileSystem(const std::string& strRealFolder);

// The bytes statvfs says an unprivileged user may still write in a folder's file system
// (f_bavail), the figure df shows; empty when it cannot be asked.
std::optional<uint64_t> AvailableBytes(const std::string& strFolder);

// The absolute path of a folder without links; empty when it is no folder.
std::optional<std::string> RealFolder(const std::string& strFolder);

// Writes strText to strPath so that the old content or the new one is there after a crash,
// never a mix: a temporary file beside it, synced, renamed over it, the folder synced.
std::error_code WriteFileAtomically(const std::string& strPath, const std::string& strText);

// Writes strBytes at qwOffset of strPath (made when missing, never truncated) and syncs it:
// for a file that must be updated where no new room may be left, in place of a rename.
std::error_code WriteFileInPlace(const std::string& strPath, uint64_t qwOffset,
                                 const std::string& strBytes);

// A small file's whole content; empty with the error when it cannot be read.
std::optional<std::string> ReadSmallFile(const std::string& strPath, std::error_code& error);

// The names in a folder ("." and ".." left out); empty with the error when it cannot be read.
std::vector<std::string> FolderNames(const std::string& strFolder, std::error_code& error);

// Makes a folder (mode 0777 less the umask); an existing folder is fine.
std::error_code MakeFolder(const std::string& strFolder);

// Removes a file or an empty folder.
std::error_code RemovePath(const std::string& strPath);
