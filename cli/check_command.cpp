// --check: every check file read back from the medium and every block classified. One thread
// reads while this one checks, so the check costs the medium's read time alone. Its progress
// is recorded in the state folder, for --check --resume.

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "cli/fill_record.h"
#include "cli/hand_over.h"
#include "cli/interruption.h"
#include "cli/medium_commands.h"
#include "cli/medium_report.h"
#include "core/fill_blocks.h"
#include "platform/cache_below.h"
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
    // Where to read it from, when it is read.
    std::shared_ptr<CDirectFile> pFile;
    uint64_t qwInFile = 0;
};

// Two reads in flight: most devices answer two queued requests faster than one after another.
constexpr unsigned READERS = 2;
constexpr std::size_t READ_SLOTS = SLOTS + READERS;

// The errors that are this process's own doing, or the system's, not the medium's: the check
// cannot say anything of the bytes behind them.
bool IsOwnFault(std::error_code error) {
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
           error == std::errc::too_many_files_open ||
           error == std::errc::too_many_files_open_in_system ||
           error == std::errc::not_enough_memory;
}

class CCheck {
public:
    CCheck(const MediumArgs& args, bool bProgress) : m_args(args), m_progress(bProgress, 0) {}

    MediumOutcome Run();

private:
    bool Prepare();
    void CheckAll();
    void Reader(CHandOver<ReadSlot>& handOver);
    // Under the hand-over's lock: what the next slot holds, in the medium's order; false at
    // the end, once interrupted or on an error of this process's own.
    bool Claim(ReadSlot& slot);
    bool OpenNextFile();
    void ReadBlockByBlock(ReadSlot& slot);
    void Tally(const ReadSlot& slot, const CFillBlocks& blocks, uint8_t* pExpected);
    void SaveProgress();
    // error, where given, is the code behind the text.
    void Fail(const std::string& strText, int nExit = EXIT_MEDIUM_FAILED,
              std::error_code error = {});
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
    std::optional<CliError> m_readError;
    // The readers' place, moved under the hand-over's lock.
    uint64_t m_qwCursor = 0;
    std::shared_ptr<CDirectFile> m_pFile;  // holds m_qwCursor's file while it is read
    uint64_t m_qwPresentEnd = 0;           // the open file's whole blocks end here
    uint64_t m_qwFileEnd = 0;
    std::optional<BlockClass> m_goneAs;  // the open file could not be had
    std::string m_strMediumError;
    uint64_t m_nMediumErrors = 0;
};

void CCheck::Fail(const std::string& strText, int nExit, std::error_code error) {
    PrintMediumError(m_progress, m_args.strFolder, strText, error);
    if (m_outcome.nExit == EXIT_MEDIUM_GOOD) {
        m_outcome.nExit = nExit;
    }
}

bool CCheck::Prepare() {
    std::string strWhy;
    const std::optional<MediumFolder> folder = LookAtMediumFolder(
        m_args.strFolder, "Not a folder (--check takes the folder that was filled).", strWhy);
    if (!folder) {
        Fail(strWhy);
        return false;
    }
    m_strRealFolder = folder->strReal;
    m_places = folder->places;
    const std::optional<FoundRecord> found =
        FindFillRecord(m_places, m_strRealFolder, folder->strState);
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

// Opens the check file m_qwCursor falls in; a file the medium lost or made unreachable is
// handed over whole as missing or unreadable by Claim, as m_pFile stays empty.
bool CCheck::OpenNextFile() {
    const uint64_t qwPiece = m_found.record.qwPiece;
    const uint64_t nFile = m_qwCursor / qwPiece;
    const uint64_t qwFileStart = nFile * qwPiece;
    m_qwFileEnd = qwFileStart + std::min(qwPiece, m_qwTotal - qwFileStart);
    m_qwPresentEnd = m_qwCursor;
    m_goneAs.reset();
    m_pFile = std::make_shared<CDirectFile>();
    if (const std::error_code error = m_pFile->OpenForReading(FilePath(nFile))) {
        m_pFile.reset();
        if (error == std::errc::no_such_file_or_directory) {
            m_goneAs = BlockClass::Missing;
            return true;
        }
        if (IsOwnFault(error)) {
            m_readError = CliError{error, FilePath(nFile) + ": " + MediumErrorText(error)};
            return false;
        }
        NoteMediumError(FilePath(nFile) + ": " + MediumErrorText(error));
        // A file system whose own records of the file the medium overwrote ("Bad message",
        // "Structure needs cleaning") has lost the file: it is gone, as a removed one is. An
        // I/O error, or a medium pulled out, leaves a file that is there but cannot be read.
        const bool bLost = error == std::errc::bad_message ||
                           (error.category() == std::system_category() && error.value() == EUCLEAN);
        m_goneAs = bLost ? BlockClass::Missing : BlockClass::Unreadable;
        return true;
    }
    if (!m_pFile->Direct()) {
        // What the page cache holds of it would be read in place of the medium.
        m_pFile->DropCache();
        m_bAllDirect.store(false, std::memory_order_relaxed);
    }
    uint64_t qwLength = 0;
    m_pFile->GetLength(qwLength);
    // A block cut short is as missing as one that is gone.
    m_qwPresentEnd = qwFileStart + RoundDownToBlock(std::min(m_qwFileEnd - qwFileStart, qwLength));
    return true;
}

bool CCheck::Claim(ReadSlot& slot) {
    if (g_bInterrupted.load() || m_qwCursor >= m_qwTotal || m_readError) {
        return false;
    }
    if (m_qwCursor >= m_qwFileEnd && !OpenNextFile()) {
        return false;
    }
    if (m_goneAs) {
        // The rest of a file that is gone or cannot be reached, as one stretch.
        slot.qwFirst = m_qwCursor / FILL_BLOCK_SIZE;
        slot.nBlocks = (m_qwFileEnd - m_qwCursor) / FILL_BLOCK_SIZE;
        slot.whole = m_goneAs;
        slot.pFile.reset();
        m_qwCursor = m_qwFileEnd;
        m_goneAs.reset();
        return true;
    }
    slot.qwFirst = m_qwCursor / FILL_BLOCK_SIZE;
    slot.pFile = m_pFile;
    if (m_qwCursor < m_qwPresentEnd) {
        const uint64_t qwBytes =
            std::min<uint64_t>(MEDIUM_CHUNK_BYTES, m_qwPresentEnd - m_qwCursor);
        slot.nBlocks = qwBytes / FILL_BLOCK_SIZE;
        slot.whole.reset();
        slot.qwInFile = m_qwCursor % m_found.record.qwPiece;
        m_qwCursor += qwBytes;
    } else {
        // The file ends before what was written into it.
        slot.nBlocks = (m_qwFileEnd - m_qwCursor) / FILL_BLOCK_SIZE;
        slot.whole = BlockClass::Missing;
        slot.pFile.reset();
        m_qwCursor = m_qwFileEnd;
    }
    if (m_qwCursor >= m_qwFileEnd) {
        m_pFile.reset();  // the readers' slots keep it open as long as they need it
    }
    return true;
}

// After a failed read of a stretch: block by block, so that only the blocks that fail are
// unreadable, and the check goes on past them.
void CCheck::ReadBlockByBlock(ReadSlot& slot) {
    for (uint64_t n = 0; n < slot.nBlocks; ++n) {
        std::size_t nRead = 0;
        const std::error_code error =
            slot.pFile->ReadAt(slot.buffer.Data() + n * FILL_BLOCK_SIZE, FILL_BLOCK_SIZE,
                               slot.qwInFile + n * FILL_BLOCK_SIZE, nRead);
        slot.unreadable[n] = error || nRead != FILL_BLOCK_SIZE;
        m_qwReadBytes.fetch_add(nRead, std::memory_order_relaxed);
    }
}

void CCheck::Reader(CHandOver<ReadSlot>& handOver) {
    while (const std::optional<std::size_t> nSlot =
               handOver.NextToFill([&](std::size_t n) { return Claim(handOver[n]); })) {
        ReadSlot& slot = handOver[*nSlot];
        if (!slot.whole) {
            const std::size_t nBytes = slot.nBlocks * FILL_BLOCK_SIZE;
            std::size_t nRead = 0;
            const std::error_code error =
                slot.pFile->ReadAt(slot.buffer.Data(), nBytes, slot.qwInFile, nRead);
            if (error || nRead != nBytes) {
                ReadBlockByBlock(slot);
            } else {
                std::fill(slot.unreadable.begin(), slot.unreadable.end(), false);
                m_qwReadBytes.fetch_add(nRead, std::memory_order_relaxed);
            }
            if (!slot.pFile->Direct()) {
                m_bAllDirect.store(false, std::memory_order_relaxed);
            }
        }
        slot.pFile.reset();
        handOver.Filled(*nSlot);
    }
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
    std::vector<ReadSlot> slots(READ_SLOTS);
    CHandOver<ReadSlot> handOver(std::move(slots), READERS);
    m_qwCursor = m_state.tally.qwNextIndex * FILL_BLOCK_SIZE;
    m_qwFileEnd = m_qwCursor;  // no file open yet
    m_previousSeconds = m_state.readSeconds;
    m_qwReadBytes.store(m_state.qwReadBytes);
    m_start = Clock::now();
    uint64_t qwSavedAt = m_state.tally.Counted();
    Clock::time_point savedTime = m_start;
    std::vector<std::thread> readers;
    for (unsigned n = 0; n < READERS; ++n) {
        readers.emplace_back([&] { Reader(handOver); });
    }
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
    for (std::thread& reader : readers) {
        reader.join();
    }
}

MediumOutcome CCheck::Run() {
    if (!Prepare()) {
        return m_outcome;
    }
    // A FUSE server reads its device through the device's page cache, which holds what the
    // fill wrote until the last close of the device: emptied, the reads reach the medium.
    const CacheBelow below = EmptyCacheBelow(m_strRealFolder);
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
        report.warnings.push_back(m_strMediumError +
                                  (m_nMediumErrors > 1
                                       ? " (and " + std::to_string(m_nMediumErrors - 1) + " more)"
                                       : std::string()));
    }
    if (!m_found.bOnMedium) {
        report.warnings.push_back(
            "the medium has lost the fill's own record; the copy in the state folder was used");
    }
    if (below.state == CacheBelowState::Unknown) {
        report.warnings.push_back(
            "the reads may have come from a cache below this FUSE file system (" + below.strWhy +
            "): they reached the medium only if it was unmounted and mounted again since the "
            "fill, or the check ran as root");
    }
    if (report.readBytesPerSecond && report.writeBytesPerSecond &&
        m_state.qwReadBytes >= RATE_WARNING_BYTES_AT_LEAST &&
        *report.readBytesPerSecond > UNBELIEVABLE_READ_FACTOR * *report.writeBytesPerSecond) {
        report.warnings.push_back(
            "the reads were " +
            std::to_string(
                static_cast<int>(*report.readBytesPerSecond / *report.writeBytesPerSecond)) +
            " times faster than the writes: a cache between here and the medium may have "
            "answered for it");
    }
    if (m_readError) {
        Fail(m_readError->strMessage, EXIT_MEDIUM_FAILED, m_readError->error);
        report.error = m_readError;
    } else if (!bComplete && g_bInterrupted.load()) {
        PrintMediumError(m_progress, m_args.strFolder,
                         "Interrupted: " + std::to_string(m_state.tally.Counted()) +
                             " bytes checked (--check --resume goes on).");
    }
    if (m_outcome.nExit == EXIT_MEDIUM_GOOD && !m_state.tally.AllGood()) {
        m_outcome.nExit = EXIT_MEDIUM_LOST_DATA;
    }
    report.bLostData = m_outcome.nExit == EXIT_MEDIUM_LOST_DATA;
    m_outcome.strReport = CheckReportText(report, m_args.bJson);
    return m_outcome;
}

}  // namespace

MediumOutcome RunCheckCommand(const MediumArgs& args, bool bProgress) {
    return CCheck(args, bProgress).Run();
}
