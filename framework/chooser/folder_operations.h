// Paths as the file system spells them (bytes in the locale's encoding) and as Qt holds them.
// What the chooser does to folders on disk is the worker's (folder_worker_calls.h).
#pragma once

#include <QString>
#include <string>

QString FromPath(const std::string& strPath);
std::string ToPath(const QString& path);
