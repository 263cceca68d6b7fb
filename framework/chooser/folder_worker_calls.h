// The file-system calls of the folder chooser, made only in its worker process: a call into a
// file system whose server never answers waits where no signal reaches it, and there it keeps
// the worker alone.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "framework/chooser/folder_chooser_logic.h"

inline constexpr char NEW_FOLDER_NAME[] = "New Folder";

// Makes "New Folder" in strParent, or "New Folder 2" and on when that name is taken.
FolderChange MakeNewFolder(const std::string& strParent);

// Gives the folder strFrom the name strName in the same parent; never over another entry.
FolderChange RenameFolder(const std::string& strFrom, const std::string& strName);

bool IsFolderPath(const std::string& strPath);

// Whether the entry pszName of the folder open as nFolder, of readdir's type nType, is a folder
// or a link to one. A type the file system does not give (DT_UNKNOWN) is looked up.
bool IsFolderEntry(int nFolder, const char* pszName, unsigned char nType);

// The mount points of this process's mount table.
std::set<std::string> MountPoints();

// What the folder pszName in nFolder (strPath as a whole) holds: FOLDERS_ bits. Another file
// system mounted there, and a link, are not looked into: they may never answer.
std::uint8_t FoldersInside(int nFolder, const char* pszName, unsigned char nType,
                           const std::string& strPath, const std::set<std::string>& mounts);
