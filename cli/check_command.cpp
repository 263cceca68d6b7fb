// --check: every check file read back from the medium and every block classified. One thread
// reads while this one checks, so the check costs the medium's read time alone. Its progress
// is recorded in the state folder, for --check --resume.

#include <chrono>
#include <cstring>
#include <thread>

#include "cli/fill_record.h"
#include "cli/hand_over.h"
#include "cli/interruption.h"
#include "cli/medium_commands.h"
#include "cli/medium_report.h"
#include "core/fill_blocks.h"
#include "platform/direct_file.h"
#include "platform/state_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t SLOTS = 3;
constexpr std::size_t CHUNK_BLOCKS = MEDIUM_CHUNK_BYTES / FILL_BLOCK_SIZE;
// Reads this many times faster than the writes went cannot all have come from the medium.
constexpr double UNBELIEVABLE_READ_FACTOR = 8.0;
constexpr uint64_t RATE_WARNING_BYTES_AT_LEAST = 64 << 20;

// One stretch of blocks as the reader found them: read (each block readable or not), or
// without data (a missing or unreadable stretch).
struct ReadSlot {
    CAlignedBuffer buffer{MEDIUM_CHUNK_BYTES};
    uint64_t qwFirst = 0;  // block index on the medium
    uint64_t nBlocks = 0;
    std::optional<BlockClass> whole;  // every block of it is this, and nothing was read
    std::vector<bool> unreadable = std::vector<bool>(CHUNK_BLOCKS);
};

// The errors that are this process's own doing, or the system's, not the medium's: the check
// cannot say anything of the bytes behind them.
bool IsOwnFault(std::error_code error) {
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
           error == std::errc::too_many_files_open ||
           error == std::errc::too_many_files_open_in_system ||
           error == std::errc::not_enough_memory;
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class CCheck {
public:
    CCheck(const MediumArgs& args, bool bProgress) : m_args(args), m_progress(bProgress, 0) {}

    MediumOutcome Run();

private:
    bool Prepare();
    void CheckAll();
    void Reader(CHandOver<ReadSlot>& handOver);
    // Hands over a stretch without data; false once stopped.
    bool HandOverWhole(CHandOver<ReadSlot>& handOver, uint64_t qwFirst, uint64_t nBlocks,
                       BlockClass kind);
    bool ReadFile(CHandOver<ReadSlot>& handOver, uint64_t nFile, uint64_t qwFrom);
    void ReadBlockByBlock(CDirectFile& file, ReadSlot& slot, uint64_t qwInFile);
    void Tally(const ReadSlot& slot, const CFillBlocks& blocks, uint8_t* pExpected);
    void SaveProgress();
    void Fail(const std::string& strText, int nExit = EXIT_MEDIUM_FAILED);
    // On the reader: the first of the medium's errors is shown, the rest counted.
    void NoteMediumError(const std::string& strText) {
        if (m_strMediumError.empty()) {
            m_strMediumError = strText;
        }
        ++m_nMediumErrors;
    }
    std::string FilePath(uint64_t nFile) const {
        return m_strRealFolder + "/" + FILL_FOLDER_NAME + "/" + CheckFileName(nFile);
    }

    const MediumArgs& m_args;
    CProgressLine m_progress;
    MediumOutcome m_outcome;
    std::string m_strRealFolder;
    RecordPlaces m_places;
    FoundRecord m_found;
    uint64_t m_qwTotal = 0;
    CheckProgress m_state;
    double m_previousSeconds = 0;
    Clock::time_point m_start;
    // The reader's: what it read, whether every read was direct, and why it stopped.
    std::atomic<uint64_t> m_qwReadBytes{0};
    std::atomic<bool> m_bAllDirect{true};
    std::string m_strReadError;
    std::string m_strMediumError;
    uint64_t m_nMediumErrors = 0;
};

void CCheck::Fail(const std::string& strText, int nExit) {
    PrintMediumError(m_progress, m_args.strFolder, strText);
    if (m_outcome.nExit == EXIT_MEDIUM_GOOD) {
        m_outcome.nExit = nExit;
    }
}

bool CCheck::Prepare() {
    const std::optional<std::string> strReal = RealFolder(m_args.strFolder);
    if (!strReal) {
        Fail("Not a folder (--check takes the folder that was filled).");
        return false;
    }
    m_strRealFolder = *strReal;
    const std::optional<std::string> strState = StateFolder();
    m_places = RecordPlacesFor(m_strRealFolder,
                               FileSystemIdentity(m_strRealFolder).value_or("unknown"), strState);
    const std::optional<FoundRecord> found = FindFillRecord(m_places, m_strRealFolder, strState);
    if (!found) {
        Fail("No fill to check here (vantor-cli --fill makes one).");
        return false;
    }
    m_found = *found;
    m_qwTotal = m_found.record.qwWritten;
    m_state.qwRun = m_found.record.qwRun;
    m_state.qwSeed = m_found.record.qwSeed;
    m_state.qwTotal = m_qwTotal;
    if (m_args.bResume && !m_places.strCheck.empty()) {
        std::error_code error;
        const std::optional<std::string> strText = ReadSmallFile(m_places.strCheck, error);
        const std::optional<CheckProgress> saved =
            strText ? ParseCheckProgress(*strText) : std::nullopt;
        if (saved && saved->qwRun == m_state.qwRun && saved->qwTotal == m_qwTotal) {
            m_state = *saved;
        }
    }
    return true;
}

bool CCheck::HandOverWhole(CHandOver<ReadSlot>& handOver, uint64_t qwFirst, uint64_t nBlocks,
                           BlockClass kind) {
    if (nBlocks == 0) {
        return true;
    }
    const std::optional<std::size_t> nSlot = handOver.NextToFill();
    if (!nSlot) {
        return false;
    }
    ReadSlot& slot = handOver[*nSlot];
    slot.qwFirst = qwFirst;
    slot.nBlocks = nBlocks;
    slot.whole = kind;
    handOver.Filled();
    return true;
}

// After a failed read of a stretch: block by block, so that only the blocks that fail are
// unreadable, and the check goes on past them.
void CCheck::ReadBlockByBlock(CDirectFile& file, ReadSlot& slot, uint64_t qwInFile) {
    for (uint64_t n = 0; n < slot.nBlocks; ++n) {
        std::size_t nRead = 0;
        const std::error_code error =
            file.ReadAt(slot.buffer.Data() + n * FILL_BLOCK_SIZE, FILL_BLOCK_SIZE,
                        qwInFile + n * FILL_BLOCK_SIZE, nRead);
        slot.unreadable[n] = error || nRead != FILL_BLOCK_SIZE;
        m_qwReadBytes.fetch_add(nRead, std::memory_order_relaxed);
    }
}

bool CCheck::ReadFile(CHandOver<ReadSlot>& handOver, uint64_t nFile, uint64_t qwFrom) {
    const uint64_t qwPiece = m_found.record.qwPiece;
    const uint64_t qwFileStart = nFile * qwPiece;
    const uint64_t qwFileLength = std::min(qwPiece, m_qwTotal - qwFileStart);
    const uint64_t qwFileEnd = qwFileStart + qwFileLength;
    CDirectFile file;
    if (const std::error_code error = file.OpenForReading(FilePath(nFile))) {
        const uint64_t qwFirst = qwFrom / FILL_BLOCK_SIZE;
        const uint64_t nBlocks = (qwFileEnd - qwFrom) / FILL_BLOCK_SIZE;
        if (error == std::errc::no_such_file_or_directory) {
            return HandOverWhole(handOver, qwFirst, nBlocks, BlockClass::Missing);
        }
        if (IsOwnFault(error)) {
            m_strReadError = FilePath(nFile) + ": " + MediumErrorText(error);
            return false;
        }
        // A file system whose own records the medium overwrote ("Bad message", "Structure
        // needs cleaning"), or a medium pulled out: the file's bytes cannot be had.
        NoteMediumError(FilePath(nFile) + ": " + MediumErrorText(error));
        return HandOverWhole(handOver, qwFirst, nBlocks, BlockClass::Unreadable);
    }
    if (!file.Direct()) {
        // What the page cache holds of it would be read in place of the medium.
        file.DropCache();
    }
    uint64_t qwLength = 0;
    file.GetLength(qwLength);
    // A block cut short is as missing as one that is gone.
    const uint64_t qwPresentEnd =
        qwFileStart + std::min(qwFileLength, qwLength) / FILL_BLOCK_SIZE * FILL_BLOCK_SIZE;
    uint64_t qwOffset = qwFrom;
    while (qwOffset < qwPresentEnd) {
        if (g_bInterrupted.load()) {
            return false;
        }
        const std::optional<std::size_t> nSlot = handOver.NextToFill();
        if (!nSlot) {
            return false;
        }
        ReadSlot& slot = handOver[*nSlot];
        const std::size_t nBytes =
            static_cast<std::size_t>(std::min<uint64_t>(MEDIUM_CHUNK_BYTES, qwPresentEnd - qwOffset));
        slot.qwFirst = qwOffset / FILL_BLOCK_SIZE;
        slot.nBlocks = nBytes / FILL_BLOCK_SIZE;
        slot.whole.reset();
        std::size_t nRead = 0;
        const std::error_code error =
            file.ReadAt(slot.buffer.Data(), nBytes, qwOffset - qwFileStart, nRead);
        if (error || nRead != nBytes) {
            ReadBlockByBlock(file, slot, qwOffset - qwFileStart);
        } else {
            std::fill(slot.unreadable.begin(), slot.unreadable.end(), false);
            m_qwReadBytes.fetch_add(nRead, std::memory_order_relaxed);
        }
        if (!file.Direct()) {
            m_bAllDirect.store(false, std::memory_order_relaxed);
        }
        handOver.Filled();
        qwOffset += nBytes;
    }
    return HandOverWhole(handOver, qwOffset / FILL_BLOCK_SIZE,
                         (qwFileEnd - qwOffset) / FILL_BLOCK_SIZE, BlockClass::Missing);
}

void CCheck::Reader(CHandOver<ReadSlot>& handOver) {
    const uint64_t qwPiece = m_found.record.qwPiece;
    for (uint64_t qwOffset = m_state.tally.qwNextIndex * FILL_BLOCK_SIZE; qwOffset < m_qwTotal;
         qwOffset = (qwOffset / qwPiece + 1) * qwPiece) {
        if (!ReadFile(handOver, qwOffset / qwPiece, qwOffset)) {
            break;
        }
    }
    handOver.End();
}

void CCheck::Tally(const ReadSlot& slot, const CFillBlocks& blocks, uint8_t* pExpected) {
    FillTally& tally = m_state.tally;
    if (slot.whole) {
        tally.Add({*slot.whole, 0}, slot.nBlocks);
        return;
    }
    blocks.Make(slot.qwFirst, pExpected, slot.nBlocks);
    uint64_t nGoodRun = 0;
    for (uint64_t n = 0; n < slot.nBlocks; ++n) {
        const uint8_t* pBlock = slot.buffer.Data() + n * FILL_BLOCK_SIZE;
        uint8_t* pWanted = pExpected + n * FILL_BLOCK_SIZE;
        if (!slot.unreadable[n] && std::memcmp(pBlock, pWanted, FILL_BLOCK_SIZE) == 0) {
            ++nGoodRun;
            continue;
        }
        tally.Add({BlockClass::Good, 0}, nGoodRun);
        nGoodRun = 0;
        tally.Add(slot.unreadable[n] ? BlockVerdict{BlockClass::Unreadable, 0}
                                     : blocks.Classify(slot.qwFirst + n, pBlock, pWanted));
    }
    tally.Add({BlockClass::Good, 0}, nGoodRun);
}

void CCheck::SaveProgress() {
    if (m_places.strCheck.empty()) {
        return;
    }
    m_state.readSeconds = m_previousSeconds + SecondsSince(m_start);
    m_state.qwReadBytes = m_qwReadBytes.load();
    m_state.bDirect = m_state.bDirect && m_bAllDirect.load();
    WriteFileAtomically(m_places.strCheck, FormatCheckProgress(m_state));
}

void CCheck::CheckAll() {
    const CFillBlocks blocks(m_state.qwSeed);
    CAlignedBuffer expected(MEDIUM_CHUNK_BYTES);
    std::vector<ReadSlot> slots(SLOTS);
    CHandOver<ReadSlot> handOver(std::move(slots));
    m_previousSeconds = m_state.readSeconds;
    m_qwReadBytes.store(m_state.qwReadBytes);
    m_start = Clock::now();
    uint64_t qwSavedAt = m_state.tally.Counted();
    Clock::time_point savedTime = m_start;
    std::thread reader([&] { Reader(handOver); });
    while (const std::optional<std::size_t> nSlot = handOver.NextToEmpty()) {
        Tally(handOver[*nSlot], blocks, expected.Data());
        handOver.Emptied();
        const uint64_t qwCounted = m_state.tally.Counted();
        m_progress.Update(qwCounted);
        if (qwCounted - qwSavedAt >= RECORD_EVERY_BYTES ||
            SecondsSince(savedTime) >= RECORD_EVERY_SECONDS) {
            SaveProgress();
            qwSavedAt = qwCounted;
            savedTime = Clock::now();
        }
        if (g_bInterrupted.load()) {
            handOver.Stop();
        }
    }
    handOver.Stop();
    reader.join();
}

MediumOutcome CCheck::Run() {
    if (!Prepare()) {
        return m_outcome;
    }
    m_progress = CProgressLine(m_progress.Enabled(), m_qwTotal);
    CheckAll();
    const bool bComplete = m_state.tally.Counted() == m_qwTotal;
    if (bComplete) {
        // Nothing is left to resume; a later --check starts from the first block.
        if (!m_places.strCheck.empty()) {
            RemovePath(m_places.strCheck);
        }
        m_state.readSeconds = m_previousSeconds + SecondsSince(m_start);
        m_state.qwReadBytes = m_qwReadBytes.load();
        m_state.bDirect = m_state.bDirect && m_bAllDirect.load();
    } else {
        SaveProgress();
    }
    m_progress.Finish(m_state.tally.Counted());

    CheckReport report;
    report.strFolder = m_args.strFolder;
    report.qwTotal = m_qwTotal;
    report.qwSeed = m_state.qwSeed;
    report.tally = m_state.tally;
    report.bComplete = bComplete;
    report.bDirect = m_state.bDirect;
    if (m_state.readSeconds > 0 && m_state.qwReadBytes != 0) {
        report.readBytesPerSecond = static_cast<double>(m_state.qwReadBytes) / m_state.readSeconds;
    }
    const FillRecord& record = m_found.record;
    if (record.writeSeconds > 0 && record.qwWritten != 0) {
        report.writeBytesPerSecond = static_cast<double>(record.qwWritten) / record.writeSeconds;
    }
    if (!record.bComplete) {
        report.warnings.push_back("the fill was not finished: only its first " +
                                  std::to_string(m_qwTotal) +
                                  " bytes were checked (vantor-cli --fill --resume goes on)");
    }
    if (!m_strMediumError.empty()) {
        report.warnings.push_back(
            m_strMediumError +
            (m_nMediumErrors > 1 ? " (and " + std::to_string(m_nMediumErrors - 1) + " more)"
                                 : std::string()));
    }
    if (!m_found.bOnMedium) {
        report.warnings.push_back(
            "the medium has lost the fill's own record; the copy in the state folder was used");
    }
    if (report.readBytesPerSecond && report.writeBytesPerSecond &&
        m_state.qwReadBytes >= RATE_WARNING_BYTES_AT_LEAST &&
        *report.readBytesPerSecond > UNBELIEVABLE_READ_FACTOR * *report.writeBytesPerSecond) {
        report.warnings.push_back(
            "the reads were " + std::to_string(static_cast<int>(
                                    *report.readBytesPerSecond / *report.writeBytesPerSecond)) +
            " times faster than the writes: a cache between here and the medium may have "
            "answered for it");
    }
    if (!m_strReadError.empty()) {
        Fail(m_strReadError);
        report.error = m_strReadError;
    } else if (!bComplete && g_bInterrupted.load()) {
        PrintMediumError(m_progress, m_args.strFolder,
                         "Interrupted: " + std::to_string(m_state.tally.Counted()) +
                             " bytes checked (--check --resume goes on).");
    }
    if (m_outcome.nExit == EXIT_MEDIUM_GOOD && !m_state.tally.AllGood()) {
        m_outcome.nExit = EXIT_MEDIUM_LOST_DATA;
    }
    m_outcome.strReport = CheckReportText(report, m_args.bJson);
    return m_outcome;
}

}  // namespace

MediumOutcome RunCheckCommand(const MediumArgs& args, bool bProgress) {
    return CCheck(args, bProgress).Run();
}
