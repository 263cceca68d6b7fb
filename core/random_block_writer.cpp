#include "core/random_block_writer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/core.h"

namespace {

// Blocks filled and written in one turn: fewer turns mean fewer hand-overs, and a batch still
// fits in a core's own cache.
constexpr uint64_t BATCH_BLOCKS = 4;
constexpr std::size_t BATCH_BYTES = BATCH_BLOCKS * CREATE_BLOCK_SIZE;

// Below this many blocks, starting a thread costs more than the filling it would hide.
constexpr uint64_t TURN_TAKING_MIN_BLOCKS = 64;

// Where two threads pay, the other's turn mostly comes within a few microseconds, and a
// thread woken from sleep takes longer than that to run again (tens of microseconds on a
// virtual machine): a waiting thread looks at the turn for this long before it sleeps.
// Measured with the fill at three quarters of the write: no look at all made two threads
// slower than one, 5 us halved what they gained, 20 us gave all of it, longer no more.
constexpr std::chrono::microseconds SPIN_BEFORE_SLEEP{20};

// The caller's batches timed alone before a second thread may join: 1 MB, enough to see past
// the first writes' page allocation, little enough to be a small part of a run worth two.
constexpr uint64_t PROBE_BATCHES = 8;

// What the caller's first batches cost, filled and written alone.
struct BatchCosts {
    std::chrono::nanoseconds fill{0};
    std::chrono::nanoseconds write{0};
};

class CTurnTaking {
public:
    CTurnTaking(IFile& file, CRandomStream& stream, uint64_t qwBlocks,
                const std::function<void()>& onWritten)
        : m_file(file), m_stream(stream), m_qwBlocks(qwBlocks), m_onWritten(onWritten) {}
    // The helper uses the caller's file and stream, so it stops before the caller leaves, by
    // an exception too.
    ~CTurnTaking() {
        if (m_helper.joinable()) {
            Stop();
            m_helper.join();
        }
    }
    CTurnTaking(const CTurnTaking&) = delete;
    CTurnTaking& operator=(const CTurnTaking&) = delete;

    RandomBlocksWritten Run(unsigned nThreads, HelperStart start);

private:
    void TakeTurns(uint64_t qwFirstBatch, uint64_t qwBatchStride, uint64_t qwEndBlock, bool bCaller,
                   BatchCosts* pCosts = nullptr);
    void HelperTurns(uint64_t qwFirstBatch) noexcept;
    bool AwaitBlock(const std::atomic<uint64_t>& counter, uint64_t qwBlock, bool bCaller);
    void Announce();
    void StepUpTo(uint64_t qwBlocks);
    void Fail(std::error_code error, const CRandomStream& streamAfter);
    void Stop();

    IFile& m_file;
    CRandomStream& m_stream;  // used by the thread whose turn it is to fill
    const uint64_t m_qwBlocks;
    const std::function<void()>& m_onWritten;

    // The two turns: blocks taken from the stream, and blocks that reached the file. A batch
    // that starts at block k is filled once the first reaches k, written once the second does.
    alignas(64) std::atomic<uint64_t> m_qwFilled{0};
    alignas(64) std::atomic<uint64_t> m_qwWritten{0};
    std::atomic<bool> m_bStopped{false};
    // Bumped after every change above, and what a waiting thread sleeps on (a futex where
    // the library has one). A waiter reads it before it looks at the turns, a fence between,
    // and a changer bumps it after a fence: so a change the waiter missed bumps it after the
    // read, and the wait returns at once. It orders nothing else: what a turn hands over is
    // handed over by the turn's own counter, so that a checker of data races sees each
    // hand-over where it is made.
    alignas(64) std::atomic<uint32_t> m_nChanges{0};

    std::mutex m_failureMutex;  // the first failure is the one reported
    std::error_code m_error;
    std::optional<CRandomStream> m_streamAfterFailure;
    std::exception_ptr m_pException;

    uint64_t m_qwStepped = 0;  // the caller's alone
    std::thread m_helper;
};

RandomBlocksWritten CTurnTaking::Run(unsigned nThreads, HelperStart start) {
    uint64_t qwCallerFirstBatch = 0;
    if (nThreads >= 2 && start == HelperStart::WHERE_FILL_MATTERS) {
        BatchCosts costs;
        TakeTurns(0, 1, PROBE_BATCHES * BATCH_BLOCKS, true, &costs);
        qwCallerFirstBatch = PROBE_BATCHES;
        if (!FillMatters(costs.fill, costs.write)) {
            nThreads = 1;
        }
    }

    uint64_t qwBatchStride = 1;
    if (nThreads >= 2 && qwCallerFirstBatch * BATCH_BLOCKS < m_qwBlocks && !m_bStopped.load()) {
        try {
            m_helper = std::thread(&CTurnTaking::HelperTurns, this, qwCallerFirstBatch + 1);
            qwBatchStride = 2;
        } catch (const std::system_error&) {
            // Writing alone is slower, never wrong.
        }
    }

    TakeTurns(qwCallerFirstBatch, qwBatchStride, m_qwBlocks, true);
    AwaitBlock(m_qwWritten, m_qwBlocks, true);
    if (m_helper.joinable()) {
        m_helper.join();
    }
    StepUpTo(m_qwWritten.load(std::memory_order_acquire));

    if (m_pException) {
        std::rethrow_exception(m_pException);
    }
    if (m_error) {
        m_stream = *m_streamAfterFailure;
    }
    return {m_qwWritten.load(std::memory_order_acquire), m_error};
}

void CTurnTaking::HelperTurns(uint64_t qwFirstBatch) noexcept {
    try {
        TakeTurns(qwFirstBatch, 2, m_qwBlocks, false);
    } catch (...) {
        {
            const std::lock_guard<std::mutex> lock(m_failureMutex);
            if (!m_error && !m_pException) {
                m_pException = std::current_exception();
            }
        }
        Stop();
    }
}

void CTurnTaking::TakeTurns(uint64_t qwFirstBatch, uint64_t qwBatchStride, uint64_t qwEndBlock,
                            bool bCaller, BatchCosts* pCosts) {
    using Clock = std::chrono::steady_clock;
    std::vector<uint8_t> batch(BATCH_BYTES);
    qwEndBlock = std::min(qwEndBlock, m_qwBlocks);
    for (uint64_t qwFirst = qwFirstBatch * BATCH_BLOCKS; qwFirst < qwEndBlock;
         qwFirst += qwBatchStride * BATCH_BLOCKS) {
        const uint64_t qwCount = std::min(BATCH_BLOCKS, m_qwBlocks - qwFirst);
        if (!AwaitBlock(m_qwFilled, qwFirst, bCaller)) {
            return;
        }
        const Clock::time_point fillStart = pCosts ? Clock::now() : Clock::time_point{};
        CRandomStream streamAtFirst = m_stream;
        m_stream.Fill(batch.data(), qwCount * CREATE_BLOCK_SIZE);
        m_qwFilled.store(qwFirst + qwCount);
        Announce();
        if (!AwaitBlock(m_qwWritten, qwFirst, bCaller)) {
            return;
        }
        const Clock::time_point writeStart = pCosts ? Clock::now() : Clock::time_point{};
        for (uint64_t n = 0; n < qwCount; ++n) {
            if (const std::error_code error =
                    m_file.Write(batch.data() + n * CREATE_BLOCK_SIZE, CREATE_BLOCK_SIZE)) {
                // One thread would have taken the stream as far as the failed block, no further.
                streamAtFirst.Fill(batch.data(), (n + 1) * CREATE_BLOCK_SIZE);
                Fail(error, streamAtFirst);
                return;
            }
            // Each block counts for the caller's progress; the last one passes the turn.
            m_qwWritten.store(qwFirst + n + 1);
            if (bCaller) {
                StepUpTo(qwFirst + n + 1);
            }
        }
        Announce();
        if (pCosts) {
            pCosts->fill += writeStart - fillStart;
            pCosts->write += Clock::now() - writeStart;
        }
    }
}

bool CTurnTaking::AwaitBlock(const std::atomic<uint64_t>& counter, uint64_t qwBlock, bool bCaller) {
    const auto ready = [&] { return m_bStopped.load() || counter.load() >= qwBlock; };
    if (!ready()) {
        const auto spinUntil = std::chrono::steady_clock::now() + SPIN_BEFORE_SLEEP;
        for (unsigned nLook = 1; !ready(); ++nLook) {
            if (nLook % 64 == 0 && std::chrono::steady_clock::now() >= spinUntil) {
                break;
            }
        }
    }
    while (true) {
        const uint32_t nSeen = m_nChanges.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (ready()) {
            break;
        }
        if (bCaller) {
            StepUpTo(m_qwWritten.load(std::memory_order_acquire));
        }
        // Returns once m_nChanges has moved on from nSeen, at once if it already has.
        m_nChanges.wait(nSeen, std::memory_order_relaxed);
    }
    return !m_bStopped.load();
}

void CTurnTaking::Announce() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    m_nChanges.fetch_add(1, std::memory_order_relaxed);
    m_nChanges.notify_all();
}

void CTurnTaking::StepUpTo(uint64_t qwBlocks) {
    while (m_qwStepped < qwBlocks) {
        ++m_qwStepped;
        m_onWritten();
    }
}

void CTurnTaking::Fail(std::error_code error, const CRandomStream& streamAfter) {
    {
        const std::lock_guard<std::mutex> lock(m_failureMutex);
        if (!m_error && !m_pException) {
            m_error = error;
            m_streamAfterFailure = streamAfter;
        }
    }
    Stop();
}

void CTurnTaking::Stop() {
    m_bStopped.store(true);
    Announce();
}

}  // namespace

RandomBlocksWritten WriteRandomBlocks(IFile& file, CRandomStream& stream, uint64_t qwBlocks,
                                      const std::function<void()>& onWritten, unsigned nThreads,
                                      HelperStart start) {
    return CTurnTaking(file, stream, qwBlocks, onWritten).Run(nThreads, start);
}

unsigned TurnTakingThreads(uint64_t qwBlocks, unsigned nUsableProcessors) {
    return qwBlocks >= TURN_TAKING_MIN_BLOCKS && nUsableProcessors >= 2 ? 2 : 1;
}

bool FillMatters(std::chrono::nanoseconds fill, std::chrono::nanoseconds write) {
    return fill * 4 >= write * 3;
}
