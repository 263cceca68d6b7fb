// Two threads taking turns over a few buffers: one fills a buffer while the other empties the
// one before, so that making the blocks hides behind the medium's transfers (or checking them
// behind the reads). Either side may stop the other.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

template <typename Slot>
class CHandOver {
public:
    explicit CHandOver(std::vector<Slot> slots) : m_slots(std::move(slots)) {}

    // The next slot to fill, in turn; empty once stopped.
    std::optional<std::size_t> NextToFill() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_bStopped || m_nFull < m_slots.size(); });
        if (m_bStopped) {
            return std::nullopt;
        }
        return (m_nFirstFull + m_nFull) % m_slots.size();
    }

    // The slot NextToFill gave is full.
    void Filled() {
        {
            std::lock_guard lock(m_mutex);
            ++m_nFull;
        }
        m_changed.notify_all();
    }

    // The oldest full slot; empty once stopped, or once the filler ended and all are emptied.
    std::optional<std::size_t> NextToEmpty() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_bStopped || m_bEnded || m_nFull != 0; });
        if (m_bStopped || m_nFull == 0) {
            return std::nullopt;
        }
        return m_nFirstFull;
    }

    // The slot NextToEmpty gave may be filled again.
    void Emptied() {
        {
            std::lock_guard lock(m_mutex);
            m_nFirstFull = (m_nFirstFull + 1) % m_slots.size();
            --m_nFull;
        }
        m_changed.notify_all();
    }

    // The filler has no more.
    void End() {
        {
            std::lock_guard lock(m_mutex);
            m_bEnded = true;
        }
        m_changed.notify_all();
    }

    // Both sides give up; what is full is left.
    void Stop() {
        {
            std::lock_guard lock(m_mutex);
            m_bStopped = true;
        }
        m_changed.notify_all();
    }

    Slot& operator[](std::size_t n) { return m_slots[n]; }

private:
    std::vector<Slot> m_slots;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_nFirstFull = 0;
    std::size_t m_nFull = 0;
    bool m_bEnded = false;
    bool m_bStopped = false;
};
