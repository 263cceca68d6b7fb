#include "core/creation_run.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <system_error>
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

// Only what certainly cannot fit is refused: room that cannot be told, and a file system that
// may store the bytes in less than their count, go ahead. Quick mode is held to the room too:
// a reservation beyond it would fail only once the file is made, and a length without one
// would pass a sparse file off as space.
bool CertainlyOutOfRoom(uint64_t total, const SpaceFacts& facts) {
    if (!facts.qwFreeBytes || facts.bCompresses) {
        return false;
    }
    if (facts.qwCopiedBytes > *facts.qwFreeBytes) {
        return true;
    }
    const uint64_t qwFree = *facts.qwFreeBytes - facts.qwCopiedBytes;
    const uint64_t qwRoom =
        qwFree + std::min(facts.qwHeldBytes, std::numeric_limits<uint64_t>::max() - qwFree);
    return total > qwRoom;
}

class CCreationRun {
public:
    CCreationRun(const CreationRequest& request, IFileSystem& fileSystem, IRunHost& host,
                 const RandomSeed& seed)
        : m_request(request), m_fileSystem(fileSystem), m_host(host), m_seed(seed) {}

    CreationOutcome Run();

private:
    std::unique_ptr<IFile> Open();
    void SetLength(IFile& file, uint64_t total);
    void WriteContent(IFile& file, uint64_t total);
    bool Write(IFile& file, const uint8_t* pData, std::size_t nBytes);
    void ShowSystemError(std::error_code error);

    const CreationRequest& m_request;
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
    m_outcome.total = m_request.total;
    const SpaceFacts facts = m_fileSystem.GetSpaceFacts(m_request.strFilename);
    if (!m_outcome.total || *m_outcome.total > facts.qwLargestFileLength) {
        m_host.ShowErrorBox(std::make_error_code(std::errc::file_too_large),
                            TooLargeErrorText(facts.qwLargestFileLength));
        return m_outcome;
    }
    // Nor is a run that cannot fit started: it would fill the disk to its last block before it
    // failed, failing other programs' writes meanwhile, or leave a file made for nothing.
    if (CertainlyOutOfRoom(*m_outcome.total, facts)) {
        ShowSystemError(std::make_error_code(std::errc::no_space_on_device));
        return m_outcome;
    }

    std::unique_ptr<IFile> pFile = Open();
    if (!pFile) {
        return m_outcome;
    }
    if (m_request.bQuick) {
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
    OpenResult opened = m_fileSystem.CreateNew(m_request.strFilename);
    while (!opened.pFile) {
        if (opened.error != std::errc::file_exists) {
            ShowSystemError(opened.error);
            return nullptr;
        }
        if (!m_host.AskYesNo(OVERWRITE_QUESTION)) {
            return nullptr;
        }
        opened = m_fileSystem.OpenExisting(m_request.strFilename);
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
        m_host.ShowErrorBox({}, LengthNotSetErrorText(total, qwLength));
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

    // The blocks go to the file several at a time, each still one step of the bar; the tail
    // is a write of its own, as before.
    std::vector<uint8_t> buffer;
    std::unique_ptr<CRandomStream> pRandom;
    bool bFailed = false;
    m_outcome.nThreads = 1;
    if (m_request.bRandom) {
        pRandom = std::make_unique<CRandomStream>(m_seed);
        // Finding out how many processors there are reads files of the system: not worth it
        // for a run too short for a second thread, nor on a kernel that has no use for one.
        const bool bMayUseTwo = MayUseSecondThread(qwBlockCount) && pRandom->FillsSideBySide() &&
                                m_request.usableProcessors;
        const unsigned nThreads =
            bMayUseTwo ? FillThreads(qwBlockCount, m_request.usableProcessors()) : 1;
        const RandomBlocksWritten written =
            WriteRandomBlocks(file, *pRandom, qwBlockCount, [this] { m_host.StepProgress(); },
                              nThreads, HelperStart::WHERE_FILL_MATTERS);
        m_outcome.nWriteCalls += written.nWriteCalls;
        m_outcome.nThreads = written.nThreads;
        if (written.error) {
            ShowSystemError(written.error);
            bFailed = true;
        }
        buffer.resize(dwTailLength);
    } else {
        // One buffer serves the whole run, zeroed once, the tail included.
        buffer.resize(static_cast<std::size_t>(
            std::min<uint64_t>(qwBlockCount, WRITE_BATCH_BLOCKS) * CREATE_BLOCK_SIZE +
            (qwBlockCount == 0 ? dwTailLength : 0)));
        for (uint64_t qwBlock = 0; qwBlock < qwBlockCount && !bFailed;) {
            const uint64_t qwCount = std::min<uint64_t>(WRITE_BATCH_BLOCKS, qwBlockCount - qwBlock);
            ++m_outcome.nWriteCalls;
            const BatchWritten written = WriteBlockBatch(file, buffer.data(), qwCount);
            for (uint64_t n = 0; n < written.qwBlocks; ++n) {
                m_host.StepProgress();
            }
            if (written.error) {
                ShowSystemError(written.error);
                bFailed = true;
            }
            qwBlock += qwCount;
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
    m_host.ShowErrorBox(error, m_fileSystem.ErrorText(error));
}

}  // namespace

CreationRequest RequestFromForm(const CreationForm& form) {
    CreationRequest request;
    request.strFilename = form.strFilename;
    request.total = TotalBytes(form.dwSize, form.nUnit);
    request.bRandom = form.bRandom;
    request.bQuick = form.bQuick;
    return request;
}

CreationOutcome RunCreation(const CreationForm& form, IFileSystem& fileSystem, IRunHost& host,
                            const RandomSeed& seed) {
    return RunCreation(RequestFromForm(form), fileSystem, host, seed);
}

CreationOutcome RunCreation(const CreationRequest& request, IFileSystem& fileSystem, IRunHost& host,
                            const RandomSeed& seed) {
    return CCreationRun(request, fileSystem, host, seed).Run();
}
