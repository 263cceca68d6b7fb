// Reads a dialog's initial data: records of control id (16 bits), message (16 bits), data
// length (32 bits) and the data, all little-endian, ending in a 16-bit zero. Kept free of Qt
// so that tools without a window can read the same records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

struct DialogInitRecord {
    int nControlId;
    uint16_t nMessage;
    std::span<const uint8_t> data;  // without its closing NUL

    std::string_view Text() const {
        return {reinterpret_cast<const char*>(data.data()), data.size()};
    }
};

// Calls visit(record) for each record in order. False when the data is cut short or
// malformed; the records before the fault have been visited.
template <typename Visit>
constexpr bool ForEachDialogInitRecord(std::span<const uint8_t> data, Visit visit) {
    auto read16 = [&](std::size_t nAt) {
        return static_cast<uint32_t>(data[nAt]) | static_cast<uint32_t>(data[nAt + 1]) << 8;
    };
    std::size_t nAt = 0;
    while (nAt + 2 <= data.size()) {
        const uint32_t dwControl = read16(nAt);
        if (dwControl == 0) {
            return true;
        }
        if (nAt + 8 > data.size()) {
            return false;
        }
        const uint32_t dwMessage = read16(nAt + 2);
        const uint32_t dwLength = read16(nAt + 4) | read16(nAt + 6) << 16;
        nAt += 8;
        if (dwLength == 0 || dwLength > data.size() - nAt || data[nAt + dwLength - 1] != 0) {
            return false;
        }
        // The id is a signed 16-bit value on disk.
        const int nControlId = static_cast<int16_t>(static_cast<uint16_t>(dwControl));
        visit(DialogInitRecord{nControlId, static_cast<uint16_t>(dwMessage),
                               data.subspan(nAt, dwLength - 1)});
        nAt += dwLength;
    }
    return false;
}
