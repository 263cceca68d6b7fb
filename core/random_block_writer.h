// Writing a run's blocks in batches, and its random blocks with the stream's steps spread
// over two threads. One stream's steps follow one another, so one thread filling a batch
// mostly waits on the step before; where a second processor is there and the fill costs a
// fair part of the write, a stepper runs through the stream ahead of the caller and hands it
// where each block starts, through a ring that each thread sleeps at only at its edges (the
// stepper when it is full, the writer when it is empty). The caller then fills a batch's
// blocks side by side from those starts, in about half the time, and writes them; the bytes
// never leave its cache. Elsewhere the caller fills and writes alone.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <system_error>

#include "core/file_system.h"
#include "core/random_stream.h"

// What a batch's write left: the whole blocks that reached the file (a failed write's part
// included, since it is a prefix of the batch) and why the rest did not.
struct BatchWritten {
    uint64_t qwBlocks = 0;
    std::error_code error;
};

// Writes qwBlocks blocks of CREATE_BLOCK_SIZE bytes from pData in one call.
BatchWritten WriteBlockBatch(IFile& file, const uint8_t* pData, uint64_t qwBlocks);

struct RandomBlocksWritten {
    uint64_t qwBlocks = 0;     // whole blocks that reached the file, from the first on
    std::error_code error;     // why the next one did not; empty when every block did
    uint64_t nWriteCalls = 0;  // the failed one included
    unsigned nThreads = 1;     // 2 where the stepper ran beside the writer
};

// When the stepper starts: from the first batch, or only where the stream's kernel fills
// side by side and once the caller's first batches, filled and written alone, show that their
// fill costs enough beside their write (FillMatters).
enum class HelperStart { AT_ONCE, WHERE_FILL_MATTERS };

// Writes qwBlocks blocks of the stream in order, WRITE_BATCH_BLOCKS a call (fewer in the
// last), and stops at the first call that fails; on up to nThreads threads (1 or 2), the
// caller's among them, which makes every write. Whatever the count, the file sees the same
// calls with the same bytes, and the stream ends where one thread filling and writing block
// after block would leave it: after the block that failed, or after the last.
//
// onWritten runs on the calling thread only, once per whole block written, in order, all
// before the return. An exception from the file or from onWritten passes out once the stepper
// has stopped, with no further write.
RandomBlocksWritten WriteRandomBlocks(IFile& file, CRandomStream& stream, uint64_t qwBlocks,
                                      const std::function<void()>& onWritten, unsigned nThreads,
                                      HelperStart start = HelperStart::AT_ONCE);

// Whether a run of qwBlocks blocks could use a second thread at all: long enough to pay for
// starting one. Only then is it worth asking how many processors there are.
bool MayUseSecondThread(uint64_t qwBlocks);

// The threads worth running for qwBlocks blocks with nUsableProcessors processors this
// process may keep busy: 2 where a second one is there and the run is long enough, else 1.
unsigned FillThreads(uint64_t qwBlocks, unsigned nUsableProcessors);

// Whether batches that took fill to fill and write to write are worth a second thread.
bool FillMatters(std::chrono::nanoseconds fill, std::chrono::nanoseconds write);
