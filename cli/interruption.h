// Ctrl+C, SIGTERM and a hang-up during a run: the run stops at the block in flight, as after a
// failed write, and the file keeps what reached it. Once the report is out, the process ends by the
// signal, as dd does, so that the shell sees it and a loop around the run stops.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <system_error>

#include "core/file_system.h"

inline constexpr char INTERRUPTED_TEXT[] = "Interrupted.";

// Set by the handlers below; read by every thread of the run.
extern std::atomic<bool> g_bInterrupted;

// SIGINT, SIGTERM and SIGHUP set g_bInterrupted, unless the signal was ignored at entry (a
// background job, nohup), which stays ignored. A second signal ends the process at once, for a user
// who will not wait for the block in flight.
void InstallInterruptHandlers();

// The signal that set the flag; 0 while none did.
int InterruptSignal();

// Ends the process by the signal that set the flag, with its default action: the shell sees
// 128 + its number. Returns only when no signal set the flag.
void EndByInterruptSignal();

// The error of a write refused once the flag is set; its text is INTERRUPTED_TEXT.
std::error_code InterruptedError();

// Another file system's files, whose writes fail with InterruptedError once the flag is up.
// With bSyncAtClose, closing a file first waits until its bytes are on the medium (not after
// an interruption, which should end soon); Synced() says whether that was done.
class CInterruptibleFileSystem final : public IFileSystem {
public:
    CInterruptibleFileSystem(IFileSystem& inner, const std::atomic<bool>& bInterrupted,
                             bool bSyncAtClose = false)
        : m_inner(inner), m_bInterrupted(bInterrupted), m_bSyncAtClose(bSyncAtClose) {}

    OpenResult CreateNew(const std::string& strPath) override;
    OpenResult OpenExisting(const std::string& strPath) override;
    SpaceFacts GetSpaceFacts(const std::string& strPath) override {
        return m_inner.GetSpaceFacts(strPath);
    }
    std::string ErrorText(std::error_code error) override;

    bool Synced() const { return m_bSynced; }

private:
    OpenResult Wrapped(OpenResult opened);

    IFileSystem& m_inner;
    const std::atomic<bool>& m_bInterrupted;
    bool m_bSyncAtClose;
    bool m_bSynced = false;
};
