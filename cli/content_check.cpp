#include "cli/content_check.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/core.h"

namespace {

// Large reads keep the system calls few; one buffer serves the whole check.
constexpr std::size_t READ_BYTES = 1 << 20;

// Compared against in place, so that checking zeros needs no buffer of the piece's size.
const std::array<uint8_t, CREATE_BLOCK_SIZE> g_zeroBlock{};

}  // namespace

CContentCheck::CContentCheck() = default;

CContentCheck::CContentCheck(const RandomSeed& seed)
    : m_pStream(std::make_unique<CRandomStream>(seed)) {}

void CContentCheck::Check(const uint8_t* pData, std::size_t nBytes) {
    if (m_pStream) {
        m_expected.resize(std::max(m_expected.size(), nBytes));
        m_pStream->Fill(m_expected.data(), nBytes);
    }
    std::size_t nDone = 0;
    while (nDone < nBytes) {
        // Pieces end where the file's blocks do, so that each compare speaks for one block.
        const std::size_t nToBlockEnd = CREATE_BLOCK_SIZE - m_qwChecked % CREATE_BLOCK_SIZE;
        const std::size_t nPiece = std::min(nBytes - nDone, nToBlockEnd);
        CheckWithinBlock(pData + nDone, m_pStream ? m_expected.data() + nDone : g_zeroBlock.data(),
                         nPiece);
        nDone += nPiece;
    }
}

void CContentCheck::CheckWithinBlock(const uint8_t* pData, const uint8_t* pExpected,
                                     std::size_t nBytes) {
    if (std::memcmp(pData, pExpected, nBytes) != 0) {
        if (!m_firstDifference) {
            const uint8_t* pAt = std::mismatch(pData, pData + nBytes, pExpected).first;
            m_firstDifference = m_qwChecked + static_cast<uint64_t>(pAt - pData);
        }
        const uint64_t qwBlock = m_qwChecked / CREATE_BLOCK_SIZE;
        if (m_lastDifferingBlock != qwBlock) {
            m_lastDifferingBlock = qwBlock;
            ++m_qwDifferingBlocks;
        }
    }
    m_qwChecked += nBytes;
}

ContentRead CheckFromSource(IContentSource& source, uint64_t qwTotal, CContentCheck& check,
                            const std::atomic<bool>& bInterrupted,
                            const std::function<void(uint64_t)>& onProgress) {
    std::vector<uint8_t> buffer(static_cast<std::size_t>(std::min<uint64_t>(READ_BYTES, qwTotal)));
    while (check.BytesChecked() < qwTotal) {
        if (bInterrupted.load()) {
            return {ContentEnd::Interrupted, {}};
        }
        const auto nWanted = static_cast<std::size_t>(
            std::min<uint64_t>(buffer.size(), qwTotal - check.BytesChecked()));
        std::size_t nRead = 0;
        if (const std::error_code error = source.Read(buffer.data(), nWanted, nRead)) {
            // A read ended by the signal is the signal's end, not a failure of the medium.
            if (bInterrupted.load()) {
                return {ContentEnd::Interrupted, {}};
            }
            return {ContentEnd::Failed, error};
        }
        if (nRead == 0) {
            return {ContentEnd::Short, {}};
        }
        check.Check(buffer.data(), nRead);
        onProgress(check.BytesChecked());
    }
    return {ContentEnd::Whole, {}};
}
