/*
 * Multiplies a size by its unit's multiplier, and gives no value when the product would not fit 64
 * bits.
 */
#include <cassert>
#include <limits>

#include "core/core.h"

std::optional<uint64_t> TotalBytes(uint32_t dwSize, int32_t nUnit) {
    assert(nUnit >= 0 && static_cast<std::size_t>(nUnit) < g_unitMultipliers.size());
    const uint64_t qwMultiplier = g_unitMultipliers[static_cast<std::size_t>(nUnit)];
    // Dividing the limit avoids forming a wrapped product; zero must not become the divisor.
    if (dwSize != 0 && qwMultiplier > std::numeric_limits<uint64_t>::max() / dwSize) {
        return std::nullopt;
    }
    return qwMultiplier * dwSize;
}
