// Writing a run's random blocks. Where filling a block costs a good part of what writing it
// does (plain 128-bit vectors against the page cache, a slow core), a second thread takes
// turns with the caller: while one writes its batch, the other fills the next, and the
// stream's cost hides behind the writes. Where the fill is cheap beside the write (wide vectors,
// a slow disk), or a second processor is not really there, the second thread would only add
// hand-overs, so the caller writes alone. Each thread writes what it filled itself, because
// handing a filled block to another core costs more than filling it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <system_error>

#include "core/file_system.h"
#include "core/random_stream.h"

struct RandomBlocksWritten {
    uint64_t qwBlocks = 0;  // whole blocks that reached the file, from the first on
    std::error_code error;  // why the next one did not; empty when every block did
};

// When a second thread joins: from the first block, or only once the caller's first blocks,
// written alone, show that their fill costs enough beside their write (FillMatters).
enum class HelperStart { AT_ONCE, WHERE_FILL_MATTERS };

// Writes qwBlocks blocks of CREATE_BLOCK_SIZE bytes of the stream, one Write each, in order,
// and stops at the first that fails; on up to nThreads threads (1 or 2), the caller's among
// them.
// Whatever the count, the file sees the same calls with the same bytes, and the stream ends
// where one thread filling and writing block after block would leave it: after the block that
// failed, or after the last. When no second thread can start, the caller writes alone.
//
// onWritten runs on the calling thread only, once per block written, in order, all before the
// return. An exception from the file or from onWritten passes out once the other thread has
// stopped; after it, the file sees at most the rest of the batch already being written.
RandomBlocksWritten WriteRandomBlocks(IFile& file, CRandomStream& stream, uint64_t qwBlocks,
                                      const std::function<void()>& onWritten, unsigned nThreads,
                                      HelperStart start = HelperStart::AT_ONCE);

// The threads worth taking turns on for qwBlocks blocks with nUsableProcessors processors
// this process may keep busy: 2 where a second one is there and the run is long enough to pay
// for starting a thread, else 1.
unsigned TurnTakingThreads(uint64_t qwBlocks, unsigned nUsableProcessors);

// Whether blocks that took fill to fill and write to write are worth a second thread: the
// fill must cost at least three quarters of the write, or the hand-overs eat what it saves
// and the waits cost more processor time than it is worth.
bool FillMatters(std::chrono::nanoseconds fill, std::chrono::nanoseconds write);
