// The progress line on stderr: bytes, percent, rate and time left, drawn over itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

// "1.6 GB of 5.4 GB (30%), 812 MB/s, 0:00:04 left": powers of 1000 throughout.
std::string FormatProgress(uint64_t qwDone, uint64_t qwTotal, double seconds);

class CProgressLine {
public:
    using Clock = std::chrono::steady_clock;

    // Draws nothing at all when not enabled. The clock is the tests' to replace.
    CProgressLine(bool bEnabled, uint64_t qwTotal, std::FILE* pStream = stderr,
                  Clock::time_point (*pfnNow)() = &Clock::now);

    bool Enabled() const { return m_bEnabled; }

    // Redraws with qwDone bytes done, unless the last drawing was less than a tenth of a
    // second ago. Reads the clock once.
    void Update(uint64_t qwDone);

    // Draws the last state and ends the line, if one was drawn; later calls do nothing.
    void Finish(uint64_t qwDone);

    // Ends a line that was drawn, so that an error line starts on a line of its own.
    void Break();

private:
    void Draw(uint64_t qwDone, Clock::time_point now);

    bool m_bEnabled;
    uint64_t m_qwTotal;
    std::FILE* m_pStream;
    Clock::time_point (*m_pfnNow)();
    Clock::time_point m_start;
    Clock::time_point m_nextDraw;
    std::size_t m_nDrawnLength = 0;  // 0 when no line is on the screen
};
