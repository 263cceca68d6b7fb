#include "core/random_block_writer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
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

// While the disk keeps up, a turn comes round within a few tens of microseconds, sooner than a
// sleeping thread wakes. A wait longer than this means the disk is what holds the run up, and
// the waiting thread sleeps rather than keep a processor busy.
constexpr std::chrono::microseconds SPIN_BEFORE_SLEEP{100};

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

    RandomBlocksWritten Run(unsigned nThreads);

private:
    void TakeTurns(uint64_t qwFirstBatch, uint64_t qwBatchStride, bool bCaller);
    void HelperTurns() noexcept;
    bool AwaitBlock(const std::atomic<uint64_t>& counter, uint64_t qwBlock, bool bCaller);
    void WakeSleepers();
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

    // Where a wait outlasts the spinning. Every look and change here is sequentially
    // consistent: a change is made before the count is read, a sleeper counts itself in
    // before its last look, so one of the two always sees the other.
    std::mutex m_sleepMutex;
    std::condition_variable m_wakeUp;
    std::atomic<uint32_t> m_nSleepers{0};

    std::mutex m_failureMutex;  // the first failure is the one reported
    std::error_code m_error;
    std::optional<CRandomStream> m_streamAfterFailure;
    std::exception_ptr m_pException;

    uint64_t m_qwStepped = 0;  // the caller's alone
    std::thread m_helper;
};

RandomBlocksWritten CTurnTaking::Run(unsigned nThreads) {
    uint64_t qwBatchStride = 1;
    if (nThreads >= 2) {
        try {
            m_helper = std::thread(&CTurnTaking::HelperTurns, this);
            qwBatchStride = 2;
        } catch (const std::system_error&) {
            // Writing alone is slower, never wrong.
        }
    }

    TakeTurns(0, qwBatchStride, true);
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

void CTurnTaking::HelperTurns() noexcept {
    try {
        TakeTurns(1, 2, false);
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

void CTurnTaking::TakeTurns(uint64_t qwFirstBatch, uint64_t qwBatchStride, bool bCaller) {
    std::vector<uint8_t> batch(BATCH_BYTES);
    for (uint64_t qwFirst = qwFirstBatch * BATCH_BLOCKS; qwFirst < m_qwBlocks;
         qwFirst += qwBatchStride * BATCH_BLOCKS) {
        const uint64_t qwCount = std::min(BATCH_BLOCKS, m_qwBlocks - qwFirst);
        if (!AwaitBlock(m_qwFilled, qwFirst, bCaller)) {
            return;
        }
        CRandomStream streamAtFirst = m_stream;
        m_stream.Fill(batch.data(), qwCount * CREATE_BLOCK_SIZE);
        m_qwFilled.store(qwFirst + qwCount);
        WakeSleepers();
        if (!AwaitBlock(m_qwWritten, qwFirst, bCaller)) {
            return;
        }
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
        WakeSleepers();
    }
}

bool CTurnTaking::AwaitBlock(const std::atomic<uint64_t>& counter, uint64_t qwBlock, bool bCaller) {
    const auto ready = [&] { return m_bStopped.load() || counter.load() >= qwBlock; };
    const auto spinUntil = std::chrono::steady_clock::now() + SPIN_BEFORE_SLEEP;
    while (!ready()) {
        if (bCaller) {
            StepUpTo(m_qwWritten.load(std::memory_order_acquire));
        }
        if (std::chrono::steady_clock::now() >= spinUntil) {
            // Counted in before the last look, so that a change either shows in that look or
            // finds this thread counted and wakes it.
            std::unique_lock<std::mutex> lock(m_sleepMutex);
            ++m_nSleepers;
            m_wakeUp.wait(lock, ready);
            --m_nSleepers;
            break;
        }
        // A yield, not a pause: where both threads share one processor, the other one runs.
        std::this_thread::yield();
    }
    return !m_bStopped.load();
}

void CTurnTaking::WakeSleepers() {
    if (m_nSleepers.load() != 0) {
        // Taking the mutex waits out a sleeper between its last look and its sleep.
        { const std::lock_guard<std::mutex> lock(m_sleepMutex); }
        m_wakeUp.notify_all();
    }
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
    WakeSleepers();
}

}  // namespace

RandomBlocksWritten WriteRandomBlocks(IFile& file, CRandomStream& stream, uint64_t qwBlocks,
                                      const std::function<void()>& onWritten, unsigned nThreads) {
    return CTurnTaking(file, stream, qwBlocks, onWritten).Run(nThreads);
}

unsigned TurnTakingThreads(uint64_t qwBlocks) {
    return qwBlocks >= TURN_TAKING_MIN_BLOCKS && std::thread::hardware_concurrency() >= 2 ? 2 : 1;
}
