// The check's account of a fill: every block read back, in the medium's order, lands in one
// class, so the classes' bytes sum to the bytes filled; bad blocks next to each other of the
// same kind make one range.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/fill_blocks.h"

inline constexpr std::size_t BAD_RANGES_KEPT = 1000;

struct BadRange {
    uint64_t qwOffset = 0;  // on the medium, counted across the check files
    uint64_t qwBytes = 0;
    BlockClass kind = BlockClass::Corrupted;
    uint64_t qwBelongsAt = 0;  // Aliased: where the range's first block belongs
};

// Plain data, so that a check's progress can be recorded and taken up again.
struct FillTally {
    std::array<uint64_t, BLOCK_CLASS_COUNT> bytes{};  // by BlockClass
    uint64_t qwNextIndex = 0;                         // the blocks before it are counted
    std::optional<uint64_t> firstBadOffset;
    std::vector<BadRange> ranges;  // the first BAD_RANGES_KEPT
    uint64_t qwRangeCount = 0;
    BadRange lastRange;  // the newest, kept or not, which the next bad block may extend

    // nBlocks blocks of one verdict from index qwNextIndex on.
    void Add(BlockVerdict verdict, uint64_t nBlocks = 1);

    uint64_t Counted() const;
    bool AllGood() const { return !firstBadOffset; }
    uint64_t UsablePrefix() const { return firstBadOffset.value_or(Counted()); }
};

// "good", "changed", "corrupted", "aliased", "unreadable", "missing".
const char* BlockClassName(BlockClass kind);
