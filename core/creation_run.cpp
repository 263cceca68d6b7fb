#include "core/creation_run.h"

#include <memory>
#include <vector>

#include "core/core.h"
#include "core/random_block_writer.h"

namespace {

// The bar is shown for exactly the length of the run, also when an exception leaves it.
class CProgressVisibleGuard {
public:
    explicit CProgressVisibleGuard(IRunHost& host) : m_host(host) { m_host.ShowProgress(true); }
    ~CProgressVisibleGuard() { m_host.ShowProgress(false); }
    CProgressVisibleGuard(const CProgressVisibleGuard&) = delete;
    CProgressVisibleGuard& operator=(const CProgressVisibleGuard&) = delete;

private:
    IRunHost& m_host;
};

class CCreationRun {
public:
    CCreationRun(const CreationForm& form, IFileSystem& fileSystem, IRunHost& host,
                 const RandomSeed& seed)
        : m_form(form), m_fileSystem(fileSystem), m_host(host), m_seed(seed) {}

    CreationOutcome Run();

private:
    std::unique_ptr<IFile> Open();
    void SetLength(IFile& file, uint64_t total);
    void WriteContent(IFile& file, uint64_t total);
    bool Write(IFile& file, const uint8_t* pData, std::size_t nBytes);
    void ShowSystemError(std::error_code error);

    const CreationForm& m_form;
    IFileSystem& m_fileSystem;
    IRunHost& m_host;
    const RandomSeed& m_seed;
    CreationOutcome m_outcome;
};

CreationOutcome CCreationRun::Run() {
    CWaitCursorGuard waitCursor(m_host);
    CProgressVisibleGuard progressVisible(m_host);

    // A total beyond what a file can hold would otherwise fail only after the open, or after
    // writing until the disk is full.
    m_outcome.total = TotalBytes(m_form.dwSize, m_form.nUnit);
    const uint64_t qwLargest = m_fileSystem.LargestFileLength();
    if (!m_outcome.total || *m_outcome.total > qwLargest) {
        m_host.ShowErrorBox(TooLargeErrorText(qwLargest));
        return m_outcome;
    }

    std::unique_ptr<IFile> pFile = Open();
    if (!pFile) {
        return m_outcome;
    }
    if (m_form.bQuick) {
        SetLength(*pFile, *m_outcome.total);
    } else {
        WriteContent(*pFile, *m_outcome.total);
    }
    m_outcome.qwBytesWritten = pFile->BytesWritten();
    // A failed close can mean that written data never reached the disk.
    if (const std::error_code error = pFile->Close()) {
        ShowSystemError(error);
    }
    return m_outcome;
}

std::unique_ptr<IFile> CCreationRun::Open() {
    OpenResult opened = m_fileSystem.CreateNew(m_form.strFilename);
    while (!opened.pFile) {
        if (opened.error != std::errc::file_exists) {
            ShowSystemError(opened.error);
            return nullptr;
        }
        if (!m_host.AskYesNo(OVERWRITE_QUESTION)) {
            return nullptr;
        }
        opened = m_fileSystem.OpenExisting(m_form.strFilename);
    }
    return std::move(opened.pFile);
}

// A file system may take a length without keeping it (the kernel's pseudo-files do), so the
// result is read back.
void CCreationRun::SetLength(IFile& file, uint64_t total) {
    if (const std::error_code error = file.SetLength(total)) {
        ShowSystemError(error);
        return;
    }
    uint64_t qwLength = 0;
    if (const std::error_code error = file.GetLength(qwLength)) {
        ShowSystemError(error);
    } else if (qwLength != total) {
        m_host.ShowErrorBox(LengthNotSetErrorText(total, qwLength));
    }
}

void CCreationRun::WriteContent(IFile& file, uint64_t total) {
    const uint64_t qwBlockCount = total / CREATE_BLOCK_SIZE;
    const uint32_t dwTailLength = static_cast<uint32_t>(total % CREATE_BLOCK_SIZE);
    m_outcome.blockCount = qwBlockCount;
    m_outcome.tailLength = dwTailLength;

    // The bar's bounds are 32-bit: the high half of a huge count is dropped.
    m_host.SetProgressRange32(0, static_cast<uint32_t>(qwBlockCount));
    m_host.SetProgressPos(0);
    m_host.SetProgressStep(1);

    // One buffer serves the whole run: zeroed once, or refilled from one stream for the tail.
    std::vector<uint8_t> buffer(CREATE_BLOCK_SIZE);
    std::unique_ptr<CRandomStream> pRandom;
    bool bFailed = false;
    if (m_form.bRandom) {
        pRandom = std::make_unique<CRandomStream>(m_seed);
        const RandomBlocksWritten written = WriteRandomBlocks(
            file, *pRandom, qwBlockCount, [this] { m_host.StepProgress(); },
            TurnTakingThreads(qwBlockCount, m_fileSystem.UsableProcessors()),
            HelperStart::WHERE_FILL_MATTERS);
        m_outcome.nWriteCalls += written.qwBlocks;
        if (written.error) {
            ++m_outcome.nWriteCalls;
            ShowSystemError(written.error);
            bFailed = true;
        }
    } else {
        for (uint64_t qwBlock = 0; qwBlock < qwBlockCount; ++qwBlock) {
            if (!Write(file, buffer.data(), CREATE_BLOCK_SIZE)) {
                bFailed = true;
                break;
            }
            m_host.StepProgress();
        }
    }
    // The tail is tried even after a failed block, so that as much as fits reaches the file.
    if (dwTailLength != 0) {
        if (pRandom) {
            pRandom->Fill(buffer.data(), dwTailLength);
        }
        bFailed = !Write(file, buffer.data(), dwTailLength) || bFailed;
    }
    // An older, longer file would otherwise keep its length. After a failure nothing is cut.
    if (!bFailed) {
        SetLength(file, total);
    }
}

bool CCreationRun::Write(IFile& file, const uint8_t* pData, std::size_t nBytes) {
    ++m_outcome.nWriteCalls;
    if (const std::error_code error = file.Write(pData, nBytes)) {
        ShowSystemError(error);
        return false;
    }
    return true;
}

void CCreationRun::ShowSystemError(std::error_code error) {
    m_host.ShowErrorBox(m_fileSystem.ErrorText(error));
}

}  // namespace

CreationOutcome RunCreation(const CreationForm& form, IFileSystem& fileSystem, IRunHost& host,
                            const RandomSeed& seed) {
    return CCreationRun(form, fileSystem, host, seed).Run();
}
