// The small pieces of vantor-cli's JSON reports, shared by every form so that their objects
// read alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// "%.*f": a decimal count of seconds or bytes per second, never an exponent.
std::string Fixed(double value, int nDecimals);

// Quotes and backslashes escaped, control characters as \u escapes; other bytes, those of a
// file name that is no UTF-8 included, as they are.
std::string JsonString(const std::string& strText);

// The string, or null.
std::string JsonString(const std::optional<std::string>& text);

// The number, or null.
std::string JsonNumber(const std::optional<uint64_t>& value);

std::string JsonBool(bool bValue);
