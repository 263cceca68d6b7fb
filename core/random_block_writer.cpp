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

// Blocks whose starts the stepper may be ahead of the writer: 2 MiB of the stream, so that
// it sleeps through many writes at a time, in a ring of some 20 KiB.
constexpr uint64_t RING_BLOCKS = 64;
// A stepper that found the ring full sleeps until the writer has taken this many starts, so
// that it is woken once per several batches and not once per batch.
constexpr uint64_t RING_REFILL_BLOCKS = RING_BLOCKS / 2;

// Below this many blocks, starting a thread costs more than the filling it would hide.
constexpr uint64_t SECOND_THREAD_MIN_BLOCKS = 64;

// A thread that finds the ring at an edge mostly sees it move again within microseconds, and
// one woken from sleep takes longer than that to run again (tens of microseconds on a
// virtual machine): a waiting thread looks at the ring for this long before it sleeps.
constexpr std::chrono::microseconds SPIN_BEFORE_SLEEP{20};

// The caller's batches timed alone before the stepper may start: 1 MiB, enough to see past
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

class CRandomBlocks {
public:
    CRandomBlocks(IFile& file, CRandomStream& stream, uint64_t qwBlocks,
                  const std::function<void()>& onWritten)
        : m_file(file),
          m_stream(stream),
          m_qwBlocks(qwBlocks),
          m_qwBatches((qwBlocks + WRITE_BATCH_BLOCKS - 1) / WRITE_BATCH_BLOCKS),
          m_onWritten(onWritten) {}
    // The stepper uses the caller's stream and the ring, so it stops before the caller leaves,
    // by an exception too.
    ~CRandomBlocks() { StopStepper(); }
    CRandomBlocks(const CRandomBlocks&) = delete;
    CRandomBlocks& operator=(const CRandomBlocks&) = delete;

    RandomBlocksWritten Run(unsigned nThreads, HelperStart start);

private:
    uint64_t BlocksOf(uint64_t qwBatch) const {
        return std::min<uint64_t>(WRITE_BATCH_BLOCKS, m_qwBlocks - qwBatch * WRITE_BATCH_BLOCKS);
    }
    bool WriteAlone(uint64_t qwEndBatch, BatchCosts* pCosts);
    bool StartStepper();
    void StepAhead() noexcept;
    void WriteFromRing();
    std::optional<uint64_t> WriteBatch(uint64_t qwBatch, const uint8_t* pBytes);
    void StopStepper();

    IFile& m_file;
    CRandomStream& m_stream;  // the stepper's alone while it runs
    const uint64_t m_qwBlocks;
    const uint64_t m_qwBatches;
    const std::function<void()>& m_onWritten;
    RandomBlocksWritten m_result;
    uint64_t m_qwNextBatch = 0;  // the first batch not yet written

    // The ring: where the stream stands at the start of block k, put in slot k % RING_BLOCKS
    // once m_qwStepped reaches k and the slot is free, and taken once m_qwStepped has passed
    // k. A start is handed over by these two counters alone. Only these few hundred bytes a
    // block cross between the threads: the batch's bytes stay in the writer's cache, where a
    // hand-over of the bytes themselves would cost more than their fill.
    std::unique_ptr<std::array<std::optional<CRandomStream>, RING_BLOCKS>> m_pRing;
    alignas(64) std::atomic<uint64_t> m_qwStepped{0};
    alignas(64) std::atomic<uint64_t> m_qwFreed{0};  // starts taken, whose slots are free
    std::atomic<bool> m_bStopped{false};
    CEdgeSleep m_stepperSleep;  // at the full edge
    CEdgeSleep m_writerSleep;   // at the empty edge
    std::thread m_stepper;
};

RandomBlocksWritten CRandomBlocks::Run(unsigned nThreads, HelperStart start) {
    if (nThreads >= 2 && start == HelperStart::WHERE_FILL_MATTERS) {
        // Without a kernel that fills several streams side by side, a stepper hides nothing.
        if (!m_stream.FillsSideBySide()) {
            nThreads = 1;
        } else {
            BatchCosts costs;
            if (!WriteAlone(std::min(PROBE_BATCHES, m_qwBatches), &costs)) {
                return m_result;
            }
            if (!FillMatters(costs.fill, costs.write)) {
                nThreads = 1;
            }
        }
    }
    if (nThreads >= 2 && m_qwNextBatch < m_qwBatches && StartStepper()) {
        m_result.nThreads = 2;
        WriteFromRing();
        StopStepper();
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
        if (const std::optional<uint64_t> qwWhole = WriteBatch(m_qwNextBatch, batch.data())) {
            // One thread takes the stream as far as the failed block, no further.
            m_stream = streamBefore;
            m_stream.Skip((*qwWhole + 1) * CREATE_BLOCK_SIZE);
            return false;
        }
        if (pCosts) {
            pCosts->fill += writeStart - fillStart;
            pCosts->write += Clock::now() - writeStart;
        }
    }
    return true;
}

bool CRandomBlocks::StartStepper() {
    try {
        m_pRing = std::make_unique<std::array<std::optional<CRandomStream>, RING_BLOCKS>>();
        m_qwStepped.store(m_qwNextBatch * WRITE_BATCH_BLOCKS);
        m_qwFreed.store(m_qwNextBatch * WRITE_BATCH_BLOCKS);
        m_stepper = std::thread(&CRandomBlocks::StepAhead, this);
        return true;
    } catch (const std::exception&) {
        // Memory or a thread refused: writing alone is slower, never wrong.
        return false;
    }
}

void CRandomBlocks::StepAhead() noexcept {
    for (uint64_t qwBlock = m_qwStepped.load(); qwBlock < m_qwBlocks; ++qwBlock) {
        if (qwBlock - m_qwFreed.load() >= RING_BLOCKS) {
            // Half the ring takes the writer many writes to empty: no spin is worth it.
            m_stepperSleep.Await(
                [&] {
                    return m_bStopped.load() || qwBlock - m_qwFreed.load() <= RING_REFILL_BLOCKS;
                },
                std::chrono::microseconds(0));
        }
        if (m_bStopped.load()) {
            return;
        }
        (*m_pRing)[qwBlock % RING_BLOCKS] = m_stream;
        m_stream.Skip(CREATE_BLOCK_SIZE);
        m_qwStepped.store(qwBlock + 1);
        m_writerSleep.Wake();
    }
}

void CRandomBlocks::WriteFromRing() {
    std::vector<uint8_t> batch(BATCH_BYTES);
    std::vector<CRandomStream> parts;
    parts.reserve(WRITE_BATCH_BLOCKS);
    for (; m_qwNextBatch < m_qwBatches; ++m_qwNextBatch) {
        const uint64_t qwFirst = m_qwNextBatch * WRITE_BATCH_BLOCKS;
        const uint64_t qwEnd = qwFirst + BlocksOf(m_qwNextBatch);
        m_writerSleep.Await([&] { return m_qwStepped.load() >= qwEnd; }, SPIN_BEFORE_SLEEP);
        parts.clear();
        for (uint64_t qwBlock = qwFirst; qwBlock < qwEnd; ++qwBlock) {
            parts.push_back(*(*m_pRing)[qwBlock % RING_BLOCKS]);
        }
        m_qwFreed.store(qwEnd);
        if (m_stepperSleep.IsAsleep() && m_qwStepped.load() - qwEnd <= RING_REFILL_BLOCKS) {
            m_stepperSleep.Wake();
        }
        CRandomStream::FillSideBySide(parts, batch.data(), CREATE_BLOCK_SIZE);
        if (const std::optional<uint64_t> qwWhole = WriteBatch(m_qwNextBatch, batch.data())) {
            // Each part has moved on past its own block: the failed block's is where one
            // thread would have left the stream.
            const uint64_t qwPart = std::min<uint64_t>(*qwWhole, parts.size() - 1);
            m_stream = parts[qwPart];
            m_stream.Skip((*qwWhole - qwPart) * CREATE_BLOCK_SIZE);
            return;
        }
    }
}

// The whole blocks written where the write failed, once the stepper has stopped; nothing
// where it did not.
std::optional<uint64_t> CRandomBlocks::WriteBatch(uint64_t qwBatch, const uint8_t* pBytes) {
    ++m_result.nWriteCalls;
    const BatchWritten written = WriteBlockBatch(m_file, pBytes, BlocksOf(qwBatch));
    for (uint64_t n = 0; n < written.qwBlocks; ++n) {
        m_onWritten();
        ++m_result.qwBlocks;
    }
    if (!written.error) {
        return std::nullopt;
    }
    m_result.error = written.error;
    StopStepper();
    return written.qwBlocks;
}

void CRandomBlocks::StopStepper() {
    if (!m_stepper.joinable()) {
        return;
    }
    m_bStopped.store(true);
    m_stepperSleep.Wake();
    m_stepper.join();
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

// A stepper takes the serial half of the fill off the writer, but here (a KVM guest on Zen 5)
// a second busy processor slows the first one's own work: with the fill at a tenth of the
// write (ext4's page cache) and at a twentieth (tmpfs), two threads were no faster than one
// and took about 15 % more processor time. It starts only where the fill costs a quarter of
// the write or more.
bool FillMatters(std::chrono::nanoseconds fill, std::chrono::nanoseconds write) {
    return fill * 4 >= write;
}
