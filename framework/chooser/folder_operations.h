// What the folder chooser does to folders on disk, and paths as Qt holds them.
#pragma once

#include <QString>
#include <string>

#include "framework/chooser/folder_chooser_logic.h"

inline constexpr char NEW_FOLDER_NAME[] = "New Folder";

// A path as the file system spells it (bytes in the locale's encoding) and as Qt holds it.
QString FromPath(const std::string& strPath);
std::string ToPath(const QString& path);

// Makes "New Folder" in strParent, or "New Folder 2" and on when that name is taken.
FolderChange MakeNewFolder(const std::string& strParent);

// Gives the folder strFrom the name strName in the same parent; never over another entry.
FolderChange RenameFolder(const std::string& strFrom, const std::string& strName);
