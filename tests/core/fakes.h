// An in-memory file system with failures on demand.
#pragma once

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "core/file_system.h"

struct CFakeDisk {
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<std::string> calls;  // "create PATH", "open PATH", "write N", "length N", "close"

    // Failures, consumed in order; an empty code means success.
    std::deque<std::error_code> createErrors;
    std::deque<std::error_code> openErrors;
    std::deque<std::error_code> writeErrors;
    std::error_code lengthError;
    std::error_code closeError;
    bool bKeepData = true;       // off for runs too long to hold in memory
    bool bThrowOnWrite = false;  // memory runs out in the middle of the run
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
        if (m_disk.bThrowOnWrite) {
            throw std::bad_alloc();
        }
        if (const std::error_code error = Pop(m_disk.writeErrors)) {
            return error;
        }
        if (m_disk.bKeepData) {
            std::vector<uint8_t>& content = m_disk.files[m_strPath];
            if (content.size() < m_qwPosition + nBytes) {
                content.resize(m_qwPosition + nBytes);
            }
            std::memcpy(content.data() + m_qwPosition, pData, nBytes);
        }
        m_qwPosition += nBytes;
        return {};
    }

    std::error_code SetLength(uint64_t qwLength) override {
        m_disk.calls.push_back("length " + std::to_string(qwLength));
        if (m_disk.lengthError) {
            return m_disk.lengthError;
        }
        if (m_disk.bKeepData) {
            m_disk.files[m_strPath].resize(qwLength);
        }
        return {};
    }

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
    uint64_t m_qwPosition = 0;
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

    std::string ErrorText(std::error_code error) override { return "text of " + error.message(); }

private:
    CFakeDisk& m_disk;
};
