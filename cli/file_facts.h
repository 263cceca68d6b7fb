// What the report says of the file a run made or checked, taken after the run.
#pragma once

#include <optional>
#include <string>

#include "cli/report.h"

// The allocated bytes and the file system's type, for a regular file only: a folder's or a
// device node's would be taken for the run's. Nothing for a name that is not one.
void AddFileFacts(const std::string& strPath, CliReport& report);

// The type as the user knows it: the kernel's name, and for FUSE the server's subtype from the
// mount table ("exfat", "fusefat"); empty where it cannot be told.
std::optional<std::string> ReportedFileSystemType(const std::string& strPath);
