// Ctrl+C and SIGTERM during a run: the run stops at the block in flight, as after a failed
// write, and the file keeps what reached it.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <system_error>

#include "core/file_system.h"

inline constexpr char INTERRUPTED_TEXT[] = "Interrupted.";

// Set by the handlers below; read by every thread of the run.
extern std::atomic<bool> g_bInterrupted;

// SIGINT and SIGTERM set g_bInterrupted. A second signal ends the process the usual way, for
// a user who will not wait for the block in flight.
void InstallInterruptHandlers();

// The error of a write refused once the flag is set; its text is INTERRUPTED_TEXT.
std::error_code InterruptedError();

// Another file system's files, whose writes fail with InterruptedError once the flag is up.
class CInterruptibleFileSystem final : public IFileSystem {
public:
    CInterruptibleFileSystem(IFileSystem& inner, const std::atomic<bool>& bInterrupted)
        : m_inner(inner), m_bInterrupted(bInterrupted) {}

    OpenResult CreateNew(const std::string& strPath) override;
    OpenResult OpenExisting(const std::string& strPath) override;
    SpaceFacts GetSpaceFacts(const std::string& strPath) override {
        return m_inner.GetSpaceFacts(strPath);
    }
    std::string ErrorText(std::error_code error) override;

private:
    OpenResult Wrapped(OpenResult opened);

    IFileSystem& m_inner;
    const std::atomic<bool>& m_bInterrupted;
};
