// Reading and writing a whole medium's check files past the page cache: O_DIRECT where the
// file system takes it; elsewhere buffered, with what was written synced and dropped from the
// cache before it is read back, so that a read comes from the device either way.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

// The unit of every direct transfer and the alignment of its buffers.
inline constexpr std::size_t DIRECT_ALIGNMENT = 4096;

// Memory aligned for direct transfers, zeroed.
class CAlignedBuffer {
public:
    explicit CAlignedBuffer(std::size_t nBytes);
    uint8_t* Data() const { return m_pData.get(); }
    std::size_t Size() const { return m_nBytes; }

private:
    struct CFree {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t, CFree> m_pData;
    std::size_t m_nBytes;
};

class CDirectFile {
public:
    CDirectFile() = default;
    ~CDirectFile();
    CDirectFile(const CDirectFile&) = delete;
    CDirectFile& operator=(const CDirectFile&) = delete;

    // A regular file for writing, made when missing (never truncated), or for reading.
    std::error_code OpenForWriting(const std::string& strPath);
    std::error_code OpenForReading(const std::string& strPath);

    // Whether transfers bypass the cache; false once the file system refused them.
    bool Direct() const { return m_bDirect.load(std::memory_order_relaxed); }

    // All nBytes at qwOffset, or why not; nDone counts what got through. Multiples of
    // DIRECT_ALIGNMENT from aligned memory.
    std::error_code WriteAt(const void* pData, std::size_t nBytes, uint64_t qwOffset,
                            std::size_t& nDone);
    // Up to nBytes at qwOffset; fewer only at the end of the file.
    std::error_code ReadAt(void* pBuffer, std::size_t nBytes, uint64_t qwOffset,
                           std::size_t& nRead);

    // The data and the length on the medium.
    std::error_code Sync();
    // Synced, then dropped from the page cache, so that reading it again reads the device.
    std::error_code DropCache();

    std::error_code SetLength(uint64_t qwLength);
    // Takes the space for qwLength bytes without writing them where the file system can;
    // elsewhere only sets the length.
    std::error_code Reserve(uint64_t qwLength);
    std::error_code GetLength(uint64_t& qwLength) const;

    std::error_code Close();

private:
    std::error_code Open(const std::string& strPath, int nFlags);
    // After EINVAL from a direct transfer: the file system takes no O_DIRECT here after all.
    bool FallBackToBuffered();

    int m_nFd = -1;
    // Several threads may read one file at once; any of them may find O_DIRECT refused.
    std::atomic<bool> m_bDirect{false};
};

// Syncs a folder, so that names made or removed in it last.
std::error_code SyncFolder(const std::string& strFolder);
