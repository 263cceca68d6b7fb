// The process's working directory.
#pragma once

#include <string>

// The whole path, of any length; empty when it cannot be read (it was removed, or a parent
// is not searchable).
std::string CurrentDirectory();
