// An in-memory file system with failures on demand.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/file_system.h"

struct CFakeDisk {
    std::map<std::string, std::vector<uint8_t>> files;
    // "create PATH", "open PATH", "write N", "length N", "get length", "close"
    std::vector<std::string> calls;

    // Failures, consumed in order; an empty code means success.
    std::deque<std::error_code> createErrors;
    std::deque<std::error_code> openErrors;
    std::deque<std::error_code> writeErrors;
    std::error_code lengthError;
    std::error_code getLengthError;
    std::optional<uint64_t> keptLength;  // a file system that takes any length but keeps this
    std::error_code closeError;
    uint64_t qwLargestLength = std::numeric_limits<int64_t>::max();
    std::optional<uint64_t> freeBytes;  // room that cannot be told unless set
    uint64_t qwHeldBytes = 0;
    uint64_t qwCopiedBytes = 0;
    bool bReservesSpace = false;
    bool bCompresses = false;
    std::vector<std::string> factsAsked;  // the paths whose facts were asked for, in order
    bool bKeepData = true;                // off for runs too long to hold in memory
    bool bThrowOnWrite = false;           // memory runs out in the middle of the run
    std::size_t nWritesBeforeThrow = 0;
    // A write that reaches this byte of the file stops there, as a short write followed by a
    // failure does: the bytes before it land and count, and this write and every later one
    // that reaches it fail with stopError (a full disk, a file-size limit, a failed sector).
    std::optional<uint64_t> stopAtByte;
    std::error_code stopError;
    std::set<std::thread::id> writers;  // the threads that wrote
    // Each write takes this long: asleep, as a disk keeps a writer waiting, or busy, as a
    // copy into the page cache keeps it on the processor.
    std::chrono::microseconds writeTime{0};
    bool bBusyWrite = false;
};

inline std::error_code Pop(std::deque<std::error_code>& errors) {
    if (errors.empty()) {
        return {};
    }
    const std::error_code error = errors.front();
    errors.pop_front();
    return error;
}

class CFakeFile final : public IFile {
public:
    CFakeFile(CFakeDisk& disk, std::string strPath) : m_disk(disk), m_strPath(std::move(strPath)) {}
    ~CFakeFile() override { Close(); }

    std::error_code Write(const void* pData, std::size_t nBytes) override {
        m_disk.calls.push_back("write " + std::to_string(nBytes));
        m_disk.writers.insert(std::this_thread::get_id());
        if (m_disk.bBusyWrite) {
            const auto until = std::chrono::steady_clock::now() + m_disk.writeTime;
            while (std::chrono::steady_clock::now() < until) {
            }
        } else if (m_disk.writeTime.count() != 0) {
            std::this_thread::sleep_for(m_disk.writeTime);
        }
        if (m_disk.bThrowOnWrite && m_nWrites++ == m_disk.nWritesBeforeThrow) {
            throw std::bad_alloc();
        }
        if (const std::error_code error = Pop(m_disk.writeErrors)) {
            return error;
        }
        std::error_code error;
        if (m_disk.stopAtByte && m_qwPosition + nBytes > *m_disk.stopAtByte) {
            nBytes = static_cast<std::size_t>(*m_disk.stopAtByte - std::min(m_qwPosition, *m_disk.stopAtByte));
            error = m_disk.stopError;
        }
        if (m_disk.bKeepData && nBytes != 0) {
            std::vector<uint8_t>& content = m_disk.files[m_strPath];
            if (content.size() < m_qwPosition + nBytes) {
                content.resize(m_qwPosition + nBytes);
            }
            std::memcpy(content.data() + m_qwPosition, pData, nBytes);
        }
        m_qwPosition += nBytes;
        m_qwWritten += nBytes;
        return error;
    }

    std::error_code SetLength(uint64_t qwLength) override {
        m_disk.calls.push_back("length " + std::to_string(qwLength));
        if (m_disk.lengthError) {
            return m_disk.lengthError;
        }
        m_qwLength = m_disk.keptLength.value_or(qwLength);
        if (m_disk.bKeepData) {
            m_disk.files[m_strPath].resize(m_qwLength);
        }
        return {};
    }

    std::error_code GetLength(uint64_t& qwLength) override {
        m_disk.calls.push_back("get length");
        if (m_disk.getLengthError) {
            return m_disk.getLengthError;
        }
        qwLength = m_qwLength;
        return {};
    }

    uint64_t BytesWritten() const override { return m_qwWritten; }

    std::error_code Close() override {
        if (m_bClosed) {
            return {};
        }
        m_bClosed = true;
        m_disk.calls.push_back("close");
        return m_disk.closeError;
    }

private:
    CFakeDisk& m_disk;
    std::string m_strPath;
    std::size_t m_nWrites = 0;
    uint64_t m_qwPosition = 0;
    uint64_t m_qwWritten = 0;
    uint64_t m_qwLength = 0;  // what SetLength left; writes alone never reach GetLength here
    bool m_bClosed = false;
};

class CFakeFileSystem final : public IFileSystem {
public:
    explicit CFakeFileSystem(CFakeDisk& disk) : m_disk(disk) {}

    OpenResult CreateNew(const std::string& strPath) override {
        m_disk.calls.push_back("create " + strPath);
        if (const std::error_code error = Pop(m_disk.createErrors)) {
            return {nullptr, error};
        }
        if (m_disk.files.count(strPath) != 0) {
            return {nullptr, std::make_error_code(std::errc::file_exists)};
        }
        m_disk.files[strPath];
        return {std::make_unique<CFakeFile>(m_disk, strPath), {}};
    }

    OpenResult OpenExisting(const std::string& strPath) override {
        m_disk.calls.push_back("open " + strPath);
        if (const std::error_code error = Pop(m_disk.openErrors)) {
            return {nullptr, error};
        }
        return {std::make_unique<CFakeFile>(m_disk, strPath), {}};
    }

    SpaceFacts GetSpaceFacts(const std::string& strPath) override {
        m_disk.factsAsked.push_back(strPath);
        SpaceFacts facts;
        facts.qwLargestFileLength = m_disk.qwLargestLength;
        facts.qwFreeBytes = m_disk.freeBytes;
        facts.qwHeldBytes = m_disk.qwHeldBytes;
        facts.qwCopiedBytes = m_disk.qwCopiedBytes;
        facts.bReservesSpace = m_disk.bReservesSpace;
        facts.bCompresses = m_disk.bCompresses;
        return facts;
    }

    std::string ErrorText(std::error_code error) override { return "text of " + error.message(); }

private:
    CFakeDisk& m_disk;
};
