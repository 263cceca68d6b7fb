/*
 * Turns bytes done and time elapsed into one line of text and redraws it in place with a carriage
 * return. Draw keeps the length now on screen, which tells the next Draw how much to blank and
 * tells Break and Finish whether there is a line to end. Finish also disables the object, so a
 * later Update draws nothing.
 */
#include "cli/progress_line.h"

#include <algorithm>
#include <cmath>

#include "cli/amounts.h"

namespace {

constexpr std::chrono::milliseconds REDRAW_INTERVAL{100};

// Rounds to the nearest second and lets the hours grow without limit: 3725.4 gives 1:02:05.
std::string Duration(double seconds) {
    const auto qwSeconds = static_cast<unsigned long long>(std::llround(seconds));
    char szText[32];
    std::snprintf(szText, sizeof szText, "%llu:%02llu:%02llu", qwSeconds / 3600,
                  qwSeconds / 60 % 60, qwSeconds % 60);
    return szText;
}

}  // namespace

std::string FormatProgress(uint64_t qwDone, uint64_t qwTotal, double seconds) {
    const double fraction =
        qwTotal == 0 ? 1.0 : static_cast<double>(qwDone) / static_cast<double>(qwTotal);
    char szPercent[8];
    // The cast truncates, so 999 of 1000 bytes shows 99%, not 100%.
    std::snprintf(szPercent, sizeof szPercent, "%d%%", static_cast<int>(fraction * 100.0));
    // One family throughout, the rate's: powers of 1000.
    std::string strLine = DecimalAmount(static_cast<double>(qwDone)) + " of " +
                          DecimalAmount(static_cast<double>(qwTotal)) + " (" + szPercent + "), ";
    // Without bytes or time there is no rate, and a rate of 0 would be the divisor for the time
    // left.
    if (qwDone == 0 || seconds <= 0.0) {
        return strLine + "-- B/s, --:--:-- left";
    }
    const double rate = static_cast<double>(qwDone) / seconds;
    // Uses the average rate since the start. The subtraction is unsigned, so qwDone must not
    // exceed qwTotal.
    const double left = static_cast<double>(qwTotal - qwDone) / rate;
    return strLine + RateText(rate) + ", " + Duration(left) + " left";
}

// The first drawing waits one interval, so a run that ends sooner shows no line at all.
CProgressLine::CProgressLine(bool bEnabled, uint64_t qwTotal, std::FILE* pStream,
                             Clock::time_point (*pfnNow)())
    : m_bEnabled(bEnabled),
      m_qwTotal(qwTotal),
      m_pStream(pStream),
      m_pfnNow(pfnNow),
      m_start(pfnNow()),
      m_nextDraw(m_start + REDRAW_INTERVAL) {}

void CProgressLine::Update(uint64_t qwDone) {
    if (!m_bEnabled) {
        return;
    }
    const auto now = m_pfnNow();
    if (now >= m_nextDraw) {
        Draw(qwDone, now);
    }
}

void CProgressLine::Finish(uint64_t qwDone) {
    if (m_bEnabled && m_nDrawnLength != 0) {
        Draw(qwDone, m_pfnNow());
        Break();
    }
    m_bEnabled = false;
}

void CProgressLine::Break() {
    if (m_nDrawnLength != 0) {
        std::fputc('\n', m_pStream);
        std::fflush(m_pStream);
        m_nDrawnLength = 0;
    }
}

void CProgressLine::Draw(uint64_t qwDone, Clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    std::string strLine = FormatProgress(qwDone, m_qwTotal, seconds);
    // A shorter line than the last must cover all of it.
    const std::size_t nLength = strLine.size();
    if (nLength < m_nDrawnLength) {
        strLine.append(m_nDrawnLength - nLength, ' ');
    }
    std::fprintf(m_pStream, "\r%s", strLine.c_str());
    std::fflush(m_pStream);
    // The length without the padding, and at least 1, because 0 means that no line is drawn.
    m_nDrawnLength = std::max(nLength, std::size_t{1});
    m_nextDraw = now + REDRAW_INTERVAL;
}
