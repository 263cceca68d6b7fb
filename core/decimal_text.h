// Reading a whole number as the dialogs accept it. Free of Qt, so tools without a window read
// numbers the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// A whole number from 0 to 4294967295 in plain decimal digits, blanks around it allowed.
inline std::optional<uint32_t> ParseUnsignedDecimal(std::string_view text) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > UINT32_MAX) {
            return std::nullopt;
        }
    }
    return static_cast<uint32_t>(value);
}
