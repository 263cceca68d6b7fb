// What --help and --version print.
#pragma once

#include <string>

std::string UsageText();

// The version and the licence.
std::string VersionText();
