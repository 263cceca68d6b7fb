/*
 * Turns a sequence of verdicts into byte counts per class and a list of bad ranges. Add takes its
 * position from qwNextIndex, so verdicts must come in the medium's order, and it either extends
 * lastRange or starts a new range.
 */
#include "core/fill_tally.h"

#include <numeric>

void FillTally::Add(BlockVerdict verdict, uint64_t nBlocks) {
    // Without this, an empty bad run would set firstBadOffset and could open a range of no bytes.
    if (nBlocks == 0) {
        return;
    }
    const uint64_t qwOffset = qwNextIndex * FILL_BLOCK_SIZE;
    const uint64_t qwBytes = nBlocks * FILL_BLOCK_SIZE;
    bytes[static_cast<std::size_t>(verdict.kind)] += qwBytes;
    qwNextIndex += nBlocks;
    if (verdict.kind == BlockClass::Good) {
        return;
    }
    if (!firstBadOffset) {
        firstBadOffset = qwOffset;
    }
    // Blocks 8 and 9 that belong at 0 and 1 are both displaced by minus 32,768 bytes, equal in
    // wrapping unsigned arithmetic too, so they form one range.
    const uint64_t qwBelongsAt = verdict.qwBelongsAt * FILL_BLOCK_SIZE;
    // An aliased stretch stays one range only while it keeps its displacement: a medium that
    // wraps shows as one long range, two stretches folded from different places as two.
    const bool bExtends = qwRangeCount != 0 && lastRange.qwOffset + lastRange.qwBytes == qwOffset &&
                          lastRange.kind == verdict.kind &&
                          (verdict.kind != BlockClass::Aliased ||
                           qwBelongsAt - qwOffset == lastRange.qwBelongsAt - lastRange.qwOffset);
    if (bExtends) {
        lastRange.qwBytes += qwBytes;
        // Up to the 1,000th range, the newest is also the last one kept. Later ones live in
        // lastRange alone, and ranges.back() must stay as it is.
        if (qwRangeCount <= BAD_RANGES_KEPT) {
            ranges.back() = lastRange;
        }
        return;
    }
    lastRange = {qwOffset, qwBytes, verdict.kind,
                 verdict.kind == BlockClass::Aliased ? qwBelongsAt : 0};
    ++qwRangeCount;
    if (ranges.size() < BAD_RANGES_KEPT) {
        ranges.push_back(lastRange);
    }
}

uint64_t FillTally::Counted() const {
    return std::accumulate(bytes.begin(), bytes.end(), uint64_t{0});
}

const char* BlockClassName(BlockClass kind) {
    switch (kind) {
        case BlockClass::Good:
            return "good";
        case BlockClass::Changed:
            return "changed";
        case BlockClass::Corrupted:
            return "corrupted";
        case BlockClass::Aliased:
            return "aliased";
        case BlockClass::Unreadable:
            return "unreadable";
        case BlockClass::Missing:
            return "missing";
    }
    // Reached only by a value outside the enumerators.
    return "corrupted";
}
