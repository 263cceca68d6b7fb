// What the folder chooser does with typed paths and to folders on disk, apart from its window.
#pragma once

#include <QString>
#include <string>

inline constexpr char NEW_FOLDER_NAME[] = "New Folder";

// A path as the file system spells it (bytes in the locale's encoding) and as Qt holds it.
QString FromPath(const std::string& strPath);
std::string ToPath(const QString& path);

// What a typed text names: "~" and "~/..." start at strHome, other relative texts at strBase.
// Cleaned, without a trailing separator except for the root; empty for an empty text.
std::string ResolveTypedFolder(const std::string& strText, const std::string& strHome,
                               const std::string& strBase);

// True when a component of the path starts with a dot.
bool IsInsideHiddenFolder(const std::string& strPath);

struct FolderChange {
    std::string strPath;     // the folder as it now is
    std::string strRefusal;  // why the file system refused, for the user; empty on success
};

// Makes "New Folder" in strParent, or "New Folder 2" and on when that name is taken.
FolderChange MakeNewFolder(const std::string& strParent);

// Gives the folder strFrom the name strName in the same parent; never over another entry.
FolderChange RenameFolder(const std::string& strFrom, const std::string& strName);
