// The unit list's texts, read from the main dialog's initial data so that the dialog and the
// console tools cannot disagree on names or order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "res/dialog_init_data.h"
#include "res/main_dialog_init.h"
#include "res/resource.h"

// Calls visit(record) for each unit text in list order. False when the data is malformed.
template <typename Visit>
constexpr bool ForEachUnitText(Visit visit) {
    return ForEachDialogInitRecord(g_mainDialogInitData, [&](const DialogInitRecord& record) {
        if (record.nControlId == IDC_UNIT && record.nMessage == DLGINIT_COMBO_ADDSTRING) {
            visit(record);
        }
    });
}

constexpr std::size_t UnitTextCount() {
    std::size_t nCount = 0;
    return ForEachUnitText([&](const DialogInitRecord&) { ++nCount; }) ? nCount : 0;
}

// The unit's index in the list; the match is exact, case included, as the list offers it.
inline std::optional<int32_t> UnitIndex(std::string_view strText) {
    std::optional<int32_t> index;
    int32_t nAt = 0;
    ForEachUnitText([&](const DialogInitRecord& record) {
        if (!index && record.Text() == strText) {
            index = nAt;
        }
        ++nAt;
    });
    return index;
}

// "Bytes|Kb|...", for the usage line.
inline std::string UnitTextList() {
    std::string strList;
    ForEachUnitText([&](const DialogInitRecord& record) {
        if (!strList.empty()) {
            strList += '|';
        }
        strList += record.Text();
    });
    return strList;
}
