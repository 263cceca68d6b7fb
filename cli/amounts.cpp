#include "cli/amounts.h"

#include <cmath>
#include <cstdio>
#include <iterator>

namespace {

std::string ScaledAmount(double bytes, double base, const char* const* ppUnits,
                         std::size_t nUnits) {
    std::size_t nUnit = 0;
    double value = bytes;
    // Rounded as it will be printed, so that 999.96 MB shows as 1.0 GB, not as 1000 MB.
    const auto rounded = [](double x) {
        return x < 9.95 ? std::round(x * 10) / 10 : std::round(x);
    };
    while (rounded(value) >= base && nUnit + 1 < nUnits) {
        value /= base;
        ++nUnit;
    }
    char szText[48];
    if (nUnit == 0) {
        std::snprintf(szText, sizeof szText, "%.0f %s", std::floor(value), ppUnits[0]);
    } else if (rounded(value) < 10) {
        std::snprintf(szText, sizeof szText, "%.1f %s", value, ppUnits[nUnit]);
    } else {
        std::snprintf(szText, sizeof szText, "%.0f %s", value, ppUnits[nUnit]);
    }
    return szText;
}

}  // namespace

std::string DecimalAmount(double bytes) {
    static const char* const UNITS[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
    return ScaledAmount(bytes, 1000.0, UNITS, std::size(UNITS));
}

std::string BinaryAmount(double bytes) {
    static const char* const UNITS[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    return ScaledAmount(bytes, 1024.0, UNITS, std::size(UNITS));
}

std::string ByteCountText(uint64_t qwBytes) {
    const std::string strDigits = std::to_string(qwBytes);
    if (qwBytes < 1000) {
        return strDigits + (qwBytes == 1 ? " byte" : " bytes");
    }
    const auto bytes = static_cast<double>(qwBytes);
    return strDigits + " bytes (" + DecimalAmount(bytes) + ", " + BinaryAmount(bytes) + ")";
}

std::string RateText(double bytesPerSecond) {
    return DecimalAmount(bytesPerSecond) + "/s";
}
