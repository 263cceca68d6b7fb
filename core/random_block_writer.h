// Writing a run's random blocks. Where the page cache takes a block in a few microseconds,
// filling it costs a fifth as much again with AVX2 and over half with plain 128-bit vectors, so
// a second thread takes turns with the caller: while one writes its batch, the other fills the
// next, and the stream's cost hides behind the writes on any processor. Each thread writes
// what it filled itself, because handing a filled block to another core costs more than
// filling it.
#pragma once

#include <cstdint>
#include <functional>
#include <system_error>

#include "core/file_system.h"
#include "core/random_stream.h"

struct RandomBlocksWritten {
    uint64_t qwBlocks = 0;  // whole blocks that reached the file, from the first on
    std::error_code error;  // why the next one did not; empty when every block did
};

// Writes qwBlocks blocks of CREATE_BLOCK_SIZE bytes of the stream, one Write each, in order,
// and stops at the first that fails; on nThreads threads (1 or 2), the caller's among them.
// Whatever the count, the file sees the same calls with the same bytes, and the stream ends
// where one thread filling and writing block after block would leave it: after the block that
// failed, or after the last. When no second thread can start, the caller writes alone.
//
// onWritten runs on the calling thread only, once per block written, in order, all before the
// return. An exception from the file or from onWritten passes out once the other thread has
// stopped; after it, the file sees at most the rest of the batch already being written.
RandomBlocksWritten WriteRandomBlocks(IFile& file, CRandomStream& stream, uint64_t qwBlocks,
                                      const std::function<void()>& onWritten, unsigned nThreads);

// The threads worth taking turns on for qwBlocks blocks on this machine: 2 where a second
// processor is there and the run is long enough to pay for starting a thread, else 1.
unsigned TurnTakingThreads(uint64_t qwBlocks);
