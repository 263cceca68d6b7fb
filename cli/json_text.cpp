/*
 * Turns single values into JSON text for a caller to join; an absent optional becomes a bare null,
 * distinct from the quoted string "null".
 */
#include "cli/json_text.h"

#include <cstdio>

std::string Fixed(double value, int nDecimals) {
    char szText[64];
    std::snprintf(szText, sizeof szText, "%.*f", nDecimals, value);
    return szText;
}

std::string JsonString(const std::string& strText) {
    std::string strJson(1, '"');
    for (const char c : strText) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the test
        // below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            strJson += '\\';
            strJson += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            char szEscape[8];
            std::snprintf(szEscape, sizeof szEscape, "\\u%04x", byte);
            strJson += szEscape;
        } else {
            strJson += c;
        }
    }
    strJson += '"';
    return strJson;
}

std::string JsonString(const std::optional<std::string>& text) {
    // Dereferencing picks the plain string overload; a present but empty string gives "", not
    // null.
    return text ? JsonString(*text) : "null";
}

std::string JsonNumber(const std::optional<uint64_t>& value) {
    return value ? std::to_string(*value) : "null";
}

std::string JsonBool(bool bValue) {
    return bValue ? "true" : "false";
}
