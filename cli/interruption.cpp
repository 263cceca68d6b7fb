#include "cli/interruption.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

std::atomic<bool> g_bInterrupted{false};

namespace {

std::atomic<int> g_nInterruptSignal{0};

// Lock-free, so that the handler may set them.
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnInterruptSignal(int nSignal) {
    // The first signal is the one the process ends by.
    int nNone = 0;
    g_nInterruptSignal.compare_exchange_strong(nNone, nSignal);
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
    // pSynced, where given, is set once a close has synced the file.
    CInterruptibleFile(std::unique_ptr<IFile> pInner, const std::atomic<bool>& bInterrupted,
                       bool* pSynced)
        : m_pInner(std::move(pInner)), m_bInterrupted(bInterrupted), m_pSynced(pSynced) {}

    std::error_code Write(const void* pData, std::size_t nBytes) override {
        if (m_bInterrupted.load(std::memory_order_relaxed)) {
            return InterruptedError();
        }
        return m_pInner->Write(pData, nBytes);
    }
    std::error_code SetLength(uint64_t qwLength) override { return m_pInner->SetLength(qwLength); }
    std::error_code GetLength(uint64_t& qwLength) override { return m_pInner->GetLength(qwLength); }
    uint64_t BytesWritten() const override { return m_pInner->BytesWritten(); }
    std::error_code Sync() override { return m_pInner->Sync(); }
    std::error_code Close() override {
        if (m_pSynced && !m_bInterrupted.load()) {
            bool* const pSynced = std::exchange(m_pSynced, nullptr);
            if (const std::error_code error = m_pInner->Sync()) {
                m_pInner->Close();
                return error;
            }
            *pSynced = true;
        }
        return m_pInner->Close();
    }

private:
    std::unique_ptr<IFile> m_pInner;
    const std::atomic<bool>& m_bInterrupted;
    bool* m_pSynced;
};

}  // namespace

void InstallInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = OnInterruptSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait in a system call ends, and the flag is looked at sooner. The
    // handler gives way to the default action after one signal, so the second ends at once.
    action.sa_flags = SA_RESETHAND;
    for (const int nSignal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (::sigaction(nSignal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(nSignal, &action, nullptr);
    }
}

int InterruptSignal() {
    return g_nInterruptSignal.load();
}

void EndByInterruptSignal() {
    const int nSignal = g_nInterruptSignal.load();
    if (nSignal == 0) {
        return;
    }
    std::fflush(nullptr);
    ::signal(nSignal, SIG_DFL);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, nSignal);
    ::sigprocmask(SIG_UNBLOCK, &signals, nullptr);
    ::raise(nSignal);
    // Not reached where the signal kills; else the status a shell would show for it.
    std::_Exit(128 + nSignal);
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
        opened.pFile = std::make_unique<CInterruptibleFile>(std::move(opened.pFile), m_bInterrupted,
                                                            m_bSyncAtClose ? &m_bSynced : nullptr);
    }
    return opened;
}
