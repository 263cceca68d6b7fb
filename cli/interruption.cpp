#include "cli/interruption.h"

#include <signal.h>

#include <cstring>

std::atomic<bool> g_bInterrupted{false};

namespace {

// Lock-free, so that the handler may set it.
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterruptSignal(int) {
    g_bInterrupted.store(true);
}

class CInterruptCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "vantor.interrupt"; }
    std::string message(int) const override { return INTERRUPTED_TEXT; }
};

const CInterruptCategory& InterruptCategory() {
    static const CInterruptCategory category;
    return category;
}

class CInterruptibleFile final : public IFile {
public:
    CInterruptibleFile(std::unique_ptr<IFile> pInner, const std::atomic<bool>& bInterrupted)
        : m_pInner(std::move(pInner)), m_bInterrupted(bInterrupted) {}

    std::error_code Write(const void* pData, std::size_t nBytes) override {
        if (m_bInterrupted.load(std::memory_order_relaxed)) {
            return InterruptedError();
        }
        return m_pInner->Write(pData, nBytes);
    }
    std::error_code SetLength(uint64_t qwLength) override { return m_pInner->SetLength(qwLength); }
    std::error_code GetLength(uint64_t& qwLength) override { return m_pInner->GetLength(qwLength); }
    uint64_t BytesWritten() const override { return m_pInner->BytesWritten(); }
    std::error_code Close() override { return m_pInner->Close(); }

private:
    std::unique_ptr<IFile> m_pInner;
    const std::atomic<bool>& m_bInterrupted;
};

}  // namespace

void InstallInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = OnInterruptSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait in a system call ends, and the flag is looked at sooner.
    action.sa_flags = SA_RESETHAND;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

std::error_code InterruptedError() {
    return {1, InterruptCategory()};
}

OpenResult CInterruptibleFileSystem::CreateNew(const std::string& strPath) {
    return Wrapped(m_inner.CreateNew(strPath));
}

OpenResult CInterruptibleFileSystem::OpenExisting(const std::string& strPath) {
    return Wrapped(m_inner.OpenExisting(strPath));
}

std::string CInterruptibleFileSystem::ErrorText(std::error_code error) {
    return error == InterruptedError() ? std::string(INTERRUPTED_TEXT) : m_inner.ErrorText(error);
}

OpenResult CInterruptibleFileSystem::Wrapped(OpenResult opened) {
    if (opened.pFile) {
        opened.pFile =
            std::make_unique<CInterruptibleFile>(std::move(opened.pFile), m_bInterrupted);
    }
    return opened;
}
