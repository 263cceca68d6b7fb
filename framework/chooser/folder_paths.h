// What a text typed into the folder chooser names, worked out on the text alone: no file-system
// call, so nothing here can wait on a dead mount.
#pragma once

#include <functional>
#include <optional>
#include <string>

// The home folder of a user named by "~name"; empty when there is no such user.
using HomeOfUser = std::function<std::optional<std::string>(const std::string& strUser)>;

// "." and ".." taken away and separators single; no trailing separator except for the root.
std::string CleanPath(const std::string& strPath);

// The text with a leading "~" or "~name" replaced by that home folder, the rest as typed; the
// text itself when it starts otherwise or names no known user.
std::string ExpandHome(const std::string& strText, const std::string& strHome,
                       const HomeOfUser& homeOfUser = {});

// What a typed text names: "~" and "~/..." start at strHome, "~name" and "~name/..." at that
// user's home when homeOfUser knows one, other relative texts at strBase. Cleaned; empty for an
// empty text.
std::string ResolveTypedFolder(const std::string& strText, const std::string& strHome,
                               const std::string& strBase, const HomeOfUser& homeOfUser = {});

// True when a component of the path starts with a dot.
bool IsInsideHiddenFolder(const std::string& strPath);

// The folder that holds strPath: "/" for a folder at the top, and for the root itself.
std::string ParentFolder(const std::string& strPath);
