// Threads taking turns over a few buffers: fillers fill buffers while the emptier empties the
// ones before, so that making the blocks hides behind the medium's transfers (or checking them
// behind the reads). Slots are emptied in the order they were handed out to fill, however the
// fillers finish, so two readers may keep two transfers in flight. Either side may stop the
// other.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

template <typename Slot>
class CHandOver {
public:
    explicit CHandOver(std::vector<Slot> slots, unsigned nFillers = 1)
        : m_slots(std::move(slots)), m_full(m_slots.size(), false), m_nFillers(nFillers) {}

    // The next slot to fill, in turn; empty once stopped.
    std::optional<std::size_t> NextToFill() {
        return NextToFill([](std::size_t) { return true; });
    }

    // The same, with claim(slot) run under the lock, so that what goes into the slot is
    // chosen in the slots' turn; a claim that returns false ends this filler (the last filler
    // to end ends the filling).
    template <typename Claim>
    std::optional<std::size_t> NextToFill(Claim claim) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock,
                       [&] { return m_bStopped || m_qwHandedOut - m_qwEmptied < m_slots.size(); });
        if (m_bStopped) {
            return std::nullopt;
        }
        const std::size_t nSlot = static_cast<std::size_t>(m_qwHandedOut % m_slots.size());
        if (!claim(nSlot)) {
            if (++m_nFillersEnded >= m_nFillers) {
                m_bEnded = true;
                m_changed.notify_all();
            }
            return std::nullopt;
        }
        ++m_qwHandedOut;
        return nSlot;
    }

    // A slot NextToFill gave is full.
    void Filled(std::size_t nSlot) {
        {
            std::lock_guard lock(m_mutex);
            m_full[nSlot] = true;
        }
        m_changed.notify_all();
    }
    // The one filler's slot is full.
    void Filled() { Filled(static_cast<std::size_t>((m_qwHandedOut - 1) % m_slots.size())); }

    // The oldest slot handed out, once full; empty once stopped, or once the filling ended
    // and every full slot was emptied.
    std::optional<std::size_t> NextToEmpty() {
        std::unique_lock lock(m_mutex);
        const auto head = [&] { return static_cast<std::size_t>(m_qwEmptied % m_slots.size()); };
        m_changed.wait(lock, [&] {
            return m_bStopped || m_full[head()] || (m_bEnded && m_qwEmptied == m_qwHandedOut);
        });
        if (m_bStopped || !m_full[head()]) {
            return std::nullopt;
        }
        return head();
    }

    // The slot NextToEmpty gave may be filled again.
    void Emptied() {
        {
            std::lock_guard lock(m_mutex);
            m_full[static_cast<std::size_t>(m_qwEmptied % m_slots.size())] = false;
            ++m_qwEmptied;
        }
        m_changed.notify_all();
    }

    // The (one) filler has no more.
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
    std::vector<bool> m_full;
    unsigned m_nFillers;
    unsigned m_nFillersEnded = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_qwHandedOut = 0;
    uint64_t m_qwEmptied = 0;
    bool m_bEnded = false;
    bool m_bStopped = false;
};
