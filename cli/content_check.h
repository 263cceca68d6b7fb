// Checking a file's bytes, piece by piece in order, against what a run writes: zeros, or the
// stream of a seed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "core/random_stream.h"

class CContentCheck {
public:
    // Against zeros.
    CContentCheck();
    // Against the stream of the seed.
    explicit CContentCheck(const RandomSeed& seed);

    // The file's next nBytes, read from where the last piece ended; any size of piece.
    void Check(const uint8_t* pData, std::size_t nBytes);

    uint64_t BytesChecked() const { return m_qwChecked; }
    // The offset of the first byte that differs.
    std::optional<uint64_t> FirstDifference() const { return m_firstDifference; }
    // The blocks of CREATE_BLOCK_SIZE bytes, at their places in the file, with a byte that
    // differs.
    uint64_t DifferingBlocks() const { return m_qwDifferingBlocks; }

private:
    void CheckWithinBlock(const uint8_t* pData, const uint8_t* pExpected, std::size_t nBytes);

    std::unique_ptr<CRandomStream> m_pStream;  // null for zeros
    std::vector<uint8_t> m_expected;           // the stream's bytes for the piece in hand
    uint64_t m_qwChecked = 0;
    std::optional<uint64_t> m_firstDifference;
    uint64_t m_qwDifferingBlocks = 0;
    std::optional<uint64_t> m_lastDifferingBlock;
};

// Where a check's bytes come from: the medium, or a stream.
class IContentSource {
public:
    virtual ~IContentSource() = default;
    // Up to nBytes from the current position; nRead is 0 at the end.
    virtual std::error_code Read(void* pBuffer, std::size_t nBytes, std::size_t& nRead) = 0;
};

enum class ContentEnd {
    Whole,        // all qwTotal bytes were checked
    Short,        // the source ended before them
    Failed,       // a read failed
    Interrupted,  // the flag went up
};

struct ContentRead {
    ContentEnd end = ContentEnd::Whole;
    std::error_code error;  // of a failed read
};

// Feeds the source's first qwTotal bytes to check, in large reads, calling onProgress with
// the bytes checked after each. The flag is looked at before every read and after a failed one.
ContentRead CheckFromSource(IContentSource& source, uint64_t qwTotal, CContentCheck& check,
                            const std::atomic<bool>& bInterrupted,
                            const std::function<void(uint64_t)>& onProgress);
