#include "core/random_block_writer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "core/core.h"

namespace {

constexpr std::size_t BATCH_BYTES = WRITE_BATCH_BLOCKS * std::size_t{CREATE_BLOCK_SIZE};

// Batches the filler may be ahead of the writer: 1 MiB, enough that the writer seldom finds
// the ring empty, little enough to stay in the processors' shared cache, so that the writer
// copies from cache and not from memory.
constexpr uint64_t RING_BATCHES = 8;
// A filler that found the ring full sleeps until the writer has emptied this many slots, so
// that it is woken once per several batches and not once per batch.
constexpr uint64_t RING_REFILL_BATCHES = RING_BATCHES / 2;

// Below this many blocks, starting a thread costs more than the filling it would hide.
constexpr uint64_t SECOND_THREAD_MIN_BLOCKS = 64;

// A thread that finds the ring at an edge mostly sees it move again within microseconds, and
// one woken from sleep takes longer than that to run again (tens of microseconds on a
// virtual machine): a waiting thread looks at the ring for this long before it sleeps.
constexpr std::chrono::microseconds SPIN_BEFORE_SLEEP{20};

// The caller's batches timed alone before the filler may start: 1 MiB, enough to see past
// the first writes' page allocation, little enough to be a small part of a run worth two.
constexpr uint64_t PROBE_BATCHES = 8;

// What the caller's first batches cost, filled and written alone.
struct BatchCosts {
    std::chrono::nanoseconds fill{0};
    std::chrono::nanoseconds write{0};
};

// One side of the ring asleep until the other side moves it. The side that must wait says so
// before it looks at the ring a last time, and the other side pays for a wake-up only when it
// was said: with both done in one total order, a move the sleeper missed finds it announced.
class CEdgeSleep {
public:
    template <typename Ready>
    void Await(const Ready& ready, std::chrono::microseconds spin) {
        if (ready()) {
            return;
        }
        const auto spinUntil = std::chrono::steady_clock::now() + spin;
        for (unsigned nLook = 1; !ready(); ++nLook) {
            if (nLook % 64 == 0 && std::chrono::steady_clock::now() >= spinUntil) {
                break;
            }
        }
        while (!ready()) {
            const uint32_t nSeen = m_nWakes.load();
            m_bAsleep.store(true);
            if (ready()) {
                m_bAsleep.store(false);
                return;
            }
            // Returns once a wake-up has bumped m_nWakes past nSeen, at once if one already has.
            m_nWakes.wait(nSeen);
        }
    }

    bool IsAsleep() const { return m_bAsleep.load(); }

    void Wake() {
        if (m_bAsleep.load() && m_bAsleep.exchange(false)) {
            m_nWakes.fetch_add(1);
            m_nWakes.notify_one();
        }
    }

private:
    alignas(64) std::atomic<bool> m_bAsleep{false};
    std::atomic<uint32_t> m_nWakes{0};
};

// One batch of the ring, and the stream as it stood before the batch was filled from it, so
// that a failed write can put the stream where one thread would have left it.
struct RingSlot {
    std::unique_ptr<uint8_t[]> pBytes;
    std::optional<CRandomStream> streamBefore;
};

class CRandomBlocks {
public:
    CRandomBlocks(IFile& file, CRandomStream& stream, uint64_t qwBlocks,
                  const std::function<void()>& onWritten)
        : m_file(file),
          m_stream(stream),
          m_qwBlocks(qwBlocks),
          m_qwBatches((qwBlocks + WRITE_BATCH_BLOCKS - 1) / WRITE_BATCH_BLOCKS),
          m_onWritten(onWritten) {}
    // The filler uses the caller's stream and the ring, so it stops before the caller leaves,
    // by an exception too.
    ~CRandomBlocks() { StopFiller(); }
    CRandomBlocks(const CRandomBlocks&) = delete;
    CRandomBlocks& operator=(const CRandomBlocks&) = delete;

    RandomBlocksWritten Run(unsigned nThreads, HelperStart start);

private:
    uint64_t BlocksOf(uint64_t qwBatch) const {
        return std::min<uint64_t>(WRITE_BATCH_BLOCKS, m_qwBlocks - qwBatch * WRITE_BATCH_BLOCKS);
    }
    bool WriteAlone(uint64_t qwEndBatch, BatchCosts* pCosts);
    bool StartFiller();
    void FillAhead() noexcept;
    void WriteFromRing();
    bool WriteBatch(uint64_t qwBatch, const uint8_t* pBytes, const CRandomStream& streamBefore);
    void StopFiller();

    IFile& m_file;
    CRandomStream& m_stream;  // the filler's alone while it runs
    const uint64_t m_qwBlocks;
    const uint64_t m_qwBatches;
    const std::function<void()>& m_onWritten;
    RandomBlocksWritten m_result;
    uint64_t m_qwNextBatch = 0;  // the first batch not yet written

    // The ring: batch k is filled into slot k % RING_BATCHES once m_qwFilled reaches k and
    // the slot is free, and written once m_qwFilled has passed k. A batch's bytes are handed
    // over by these two counters alone.
    std::array<RingSlot, RING_BATCHES> m_ring;
    alignas(64) std::atomic<uint64_t> m_qwFilled{0};
    alignas(64) std::atomic<uint64_t> m_qwFreed{0};  // batches written, whose slots are free
    std::atomic<bool> m_bStopped{false};
    CEdgeSleep m_fillerSleep;  // at the full edge
    CEdgeSleep m_writerSleep;  // at the empty edge
    std::thread m_filler;
};

RandomBlocksWritten CRandomBlocks::Run(unsigned nThreads, HelperStart start) {
    if (nThreads >= 2 && start == HelperStart::WHERE_FILL_MATTERS) {
        BatchCosts costs;
        if (!WriteAlone(std::min(PROBE_BATCHES, m_qwBatches), &costs)) {
            return m_result;
        }
        if (!FillMatters(costs.fill, costs.write)) {
            nThreads = 1;
        }
    }
    if (nThreads >= 2 && m_qwNextBatch < m_qwBatches && StartFiller()) {
        m_result.nThreads = 2;
        WriteFromRing();
        StopFiller();
    } else {
        WriteAlone(m_qwBatches, nullptr);
    }
    return m_result;
}

bool CRandomBlocks::WriteAlone(uint64_t qwEndBatch, BatchCosts* pCosts) {
    using Clock = std::chrono::steady_clock;
    std::vector<uint8_t> batch(BATCH_BYTES);
    for (; m_qwNextBatch < qwEndBatch; ++m_qwNextBatch) {
        const Clock::time_point fillStart = pCosts ? Clock::now() : Clock::time_point{};
        const CRandomStream streamBefore = m_stream;
        m_stream.Fill(batch.data(), BlocksOf(m_qwNextBatch) * CREATE_BLOCK_SIZE);
        const Clock::time_point writeStart = pCosts ? Clock::now() : Clock::time_point{};
        if (!WriteBatch(m_qwNextBatch, batch.data(), streamBefore)) {
            return false;
        }
        if (pCosts) {
            pCosts->fill += writeStart - fillStart;
            pCosts->write += Clock::now() - writeStart;
        }
    }
    return true;
}

bool CRandomBlocks::StartFiller() {
    try {
        for (RingSlot& slot : m_ring) {
            slot.pBytes = std::make_unique<uint8_t[]>(BATCH_BYTES);
        }
        m_qwFilled.store(m_qwNextBatch);
        m_qwFreed.store(m_qwNextBatch);
        m_filler = std::thread(&CRandomBlocks::FillAhead, this);
        return true;
    } catch (const std::exception&) {
        // Memory or a thread refused: writing alone is slower, never wrong.
        return false;
    }
}

void CRandomBlocks::FillAhead() noexcept {
    for (uint64_t qwBatch = m_qwFilled.load(); qwBatch < m_qwBatches; ++qwBatch) {
        if (qwBatch - m_qwFreed.load() >= RING_BATCHES) {
            // Half the ring takes the writer many writes to empty: no spin is worth it.
            m_fillerSleep.Await(
                [&] {
                    return m_bStopped.load() || qwBatch - m_qwFreed.load() <= RING_REFILL_BATCHES;
                },
                std::chrono::microseconds(0));
        }
        if (m_bStopped.load()) {
            return;
        }
        RingSlot& slot = m_ring[qwBatch % RING_BATCHES];
        slot.streamBefore = m_stream;
        m_stream.Fill(slot.pBytes.get(), BlocksOf(qwBatch) * CREATE_BLOCK_SIZE);
        m_qwFilled.store(qwBatch + 1);
        m_writerSleep.Wake();
    }
}

void CRandomBlocks::WriteFromRing() {
    for (; m_qwNextBatch < m_qwBatches; ++m_qwNextBatch) {
        const uint64_t qwBatch = m_qwNextBatch;
        m_writerSleep.Await([&] { return m_qwFilled.load() > qwBatch; }, SPIN_BEFORE_SLEEP);
        const RingSlot& slot = m_ring[qwBatch % RING_BATCHES];
        if (!WriteBatch(qwBatch, slot.pBytes.get(), *slot.streamBefore)) {
            return;
        }
        m_qwFreed.store(qwBatch + 1);
        if (m_fillerSleep.IsAsleep() &&
            m_qwFilled.load() - (qwBatch + 1) <= RING_REFILL_BATCHES) {
            m_fillerSleep.Wake();
        }
    }
}

// Takes the stream back from the filler where the batch failed.
bool CRandomBlocks::WriteBatch(uint64_t qwBatch, const uint8_t* pBytes,
                               const CRandomStream& streamBefore) {
    const uint64_t qwCount = BlocksOf(qwBatch);
    ++m_result.nWriteCalls;
    const BatchWritten written = WriteBlockBatch(m_file, pBytes, qwCount);
    for (uint64_t n = 0; n < written.qwBlocks; ++n) {
        m_onWritten();
        ++m_result.qwBlocks;
    }
    if (!written.error) {
        return true;
    }
    m_result.error = written.error;
    StopFiller();
    // One thread would have taken the stream as far as the failed block, no further.
    CRandomStream streamAfter = streamBefore;
    std::vector<uint8_t> skipped(CREATE_BLOCK_SIZE);
    for (uint64_t n = 0; n <= written.qwBlocks; ++n) {
        streamAfter.Fill(skipped.data(), skipped.size());
    }
    m_stream = streamAfter;
    return false;
}

void CRandomBlocks::StopFiller() {
    if (!m_filler.joinable()) {
        return;
    }
    m_bStopped.store(true);
    m_fillerSleep.Wake();
    m_filler.join();
}

}  // namespace

BatchWritten WriteBlockBatch(IFile& file, const uint8_t* pData, uint64_t qwBlocks) {
    const uint64_t qwBefore = file.BytesWritten();
    const std::error_code error =
        file.Write(pData, static_cast<std::size_t>(qwBlocks * CREATE_BLOCK_SIZE));
    if (!error) {
        return {qwBlocks, {}};
    }
    const uint64_t qwReached = file.BytesWritten() - qwBefore;
    return {std::min(qwBlocks, qwReached / CREATE_BLOCK_SIZE), error};
}

RandomBlocksWritten WriteRandomBlocks(IFile& file, CRandomStream& stream, uint64_t qwBlocks,
                                      const std::function<void()>& onWritten, unsigned nThreads,
                                      HelperStart start) {
    return CRandomBlocks(file, stream, qwBlocks, onWritten).Run(nThreads, start);
}

bool MayUseSecondThread(uint64_t qwBlocks) {
    return qwBlocks >= SECOND_THREAD_MIN_BLOCKS;
}

unsigned FillThreads(uint64_t qwBlocks, unsigned nUsableProcessors) {
    return MayUseSecondThread(qwBlocks) && nUsableProcessors >= 2 ? 2 : 1;
}

// The writer's copy from the filler's cache costs more than from its own: against tmpfs on a
// Zen 5 host, a run with the fill at a tenth of the write took about 18 % more processor time
// on two threads and was no faster. The fill must cost half the write before hiding it pays.
bool FillMatters(std::chrono::nanoseconds fill, std::chrono::nanoseconds write) {
    return fill * 2 >= write;
}
