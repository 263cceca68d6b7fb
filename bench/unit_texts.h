// The unit list's texts, read from the main dialog's initial data so that the dialog and the
// bench driver cannot disagree on names or order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/core.h"
#include "res/main_dialog_init.h"
#include "res/resource.h"

// Calls visit(nOffset, nLength) for each unit text in list order, with the text's place in
// g_mainDialogInitData (its NUL left out). False when the data is cut short or malformed.
template <typename Visit>
constexpr bool ForEachUnitText(Visit visit) {
    const auto& data = g_mainDialogInitData;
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
        if (dwLength == 0 || dwLength > data.size() - nAt) {
            return false;
        }
        if (dwControl == static_cast<uint32_t>(IDC_UNIT) && dwMessage == DLGINIT_COMBO_ADDSTRING) {
            visit(nAt, static_cast<std::size_t>(dwLength - 1));
        }
        nAt += dwLength;
    }
    return false;
}

constexpr std::size_t UnitTextCount() {
    std::size_t nCount = 0;
    return ForEachUnitText([&](std::size_t, std::size_t) { ++nCount; }) ? nCount : 0;
}

// The unit index is used straight as an index into the multipliers.
static_assert(UnitTextCount() == g_unitMultipliers.size());

inline std::string_view UnitTextAt(std::size_t nOffset, std::size_t nLength) {
    return {reinterpret_cast<const char*>(g_mainDialogInitData.data()) + nOffset, nLength};
}

// The unit's index in the list; the match is exact, case included, as the list offers it.
inline std::optional<int32_t> UnitIndex(std::string_view strText) {
    std::optional<int32_t> index;
    int32_t nAt = 0;
    ForEachUnitText([&](std::size_t nOffset, std::size_t nLength) {
        if (!index && UnitTextAt(nOffset, nLength) == strText) {
            index = nAt;
        }
        ++nAt;
    });
    return index;
}

// "Bytes|Kb|...", for the usage line.
inline std::string UnitTextList() {
    std::string strList;
    ForEachUnitText([&](std::size_t nOffset, std::size_t nLength) {
        if (!strList.empty()) {
            strList += '|';
        }
        strList += UnitTextAt(nOffset, nLength);
    });
    return strList;
}
