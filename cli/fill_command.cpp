// --fill: check files in DIR/vantor-fill/ until DIR's free space, less --leave, is used.
// The blocks are made on this thread and written on another, so the medium never waits for
// the generator; the record is synced at least every RECORD_EVERY_BYTES or
// RECORD_EVERY_SECONDS, so that --resume rewrites at most that stretch.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "cli/amounts.h"
#include "cli/cli_args.h"
#include "cli/fill_record.h"
#include "cli/hand_over.h"
#include "cli/interruption.h"
#include "cli/medium_commands.h"
#include "cli/medium_report.h"
#include "core/fill_blocks.h"
#include "platform/direct_file.h"
#include "platform/space_facts.h"
#include "platform/state_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t SLOTS = 3;
constexpr uint64_t LEAVE_LOOK_EVERY_BYTES = 64 << 20;

struct WriteSlot {
    CAlignedBuffer buffer{MEDIUM_CHUNK_BYTES};
    uint64_t qwOffset = 0;  // on the medium, across the check files
    std::size_t nBytes = 0;
};

class CFill {
public:
    CFill(const MediumArgs& args, bool bProgress) : m_args(args), m_progress(bProgress, 0) {}

    MediumOutcome Run();

private:
    bool Prepare();
    bool StartAgain(std::vector<std::string> names);
    bool PlanNew();
    bool TrimForResume();
    void WriteAll();
    void Writer(CHandOver<WriteSlot>& handOver);
    // On the writer: the check file for an offset, open.
    bool OpenFileFor(uint64_t qwOffset);
    bool FinishFile();
    void Record(bool bComplete);
    // error, where given, is the code behind the text.
    void Fail(const std::string& strText, int nExit = EXIT_MEDIUM_FAILED,
              std::error_code error = {});
    std::string FilePath(uint64_t nFile) const {
        return m_strFillFolder + "/" + CheckFileName(nFile);
    }
    uint64_t Files() const {
        return (m_record.qwWritten + m_record.qwPiece - 1) / m_record.qwPiece;
    }

    const MediumArgs& m_args;
    CProgressLine m_progress;
    MediumOutcome m_outcome;
    std::string m_strRealFolder;
    std::string m_strFillFolder;
    RecordPlaces m_places;
    FillRecord m_record;
    bool m_bResumed = false;
    std::optional<CliError> m_error;  // the writer's, shown once it ended
    int m_nErrorExit = EXIT_MEDIUM_FAILED;
    bool m_bFull = false;  // the file system had no more room
    // The writer's file and where the last record stands.
    CDirectFile m_file;
    std::optional<uint64_t> m_openFile;
    uint64_t m_qwRecordedAt = 0;
    Clock::time_point m_recordedTime;
    double m_previousSeconds = 0;
    Clock::time_point m_start;
    std::atomic<uint64_t> m_qwDone{0};
};

void CFill::Fail(const std::string& strText, int nExit, std::error_code error) {
    PrintMediumError(m_progress, m_args.strFolder, strText, error);
    if (m_outcome.nExit == EXIT_MEDIUM_GOOD) {
        m_outcome.nExit = nExit;
    }
}

bool CFill::Prepare() {
    std::string strWhy;
    const std::optional<MediumFolder> folder = LookAtMediumFolder(
        m_args.strFolder, "Not a folder (--fill takes the folder to fill).", strWhy);
    if (!folder) {
        Fail(strWhy);
        return false;
    }
    m_strRealFolder = folder->strReal;
    m_strFillFolder = m_strRealFolder + "/" + FILL_FOLDER_NAME;
    const std::optional<std::string>& strState = folder->strState;
    m_places = folder->places;
    if (const std::error_code error = MakeFolder(m_strFillFolder)) {
        Fail(m_strFillFolder + ": " + MediumErrorText(error), EXIT_MEDIUM_FAILED, error);
        return false;
    }
    std::error_code error;
    std::vector<std::string> names = FolderNames(m_strFillFolder, error);
    if (error) {
        Fail(m_strFillFolder + ": " + MediumErrorText(error), EXIT_MEDIUM_FAILED, error);
        return false;
    }
    std::erase_if(names, [](const std::string& strName) { return !IsFillFileName(strName); });
    // A fill stopped while it wrote its first record in the state folder left it half-made;
    // nothing of that fill reached the medium yet.
    bool bStoppedBeforeRecord = false;
    if (!m_places.strState.empty()) {
        const std::string strHalfMade = m_places.strState + ".new";
        std::error_code existsError;
        bStoppedBeforeRecord = std::filesystem::exists(strHalfMade, existsError);
        if (bStoppedBeforeRecord) {
            RemovePath(strHalfMade);
        }
    }
    if (m_args.bResume) {
        const std::optional<FoundRecord> found =
            FindFillRecord(m_places, m_strRealFolder, strState);
        if (!found) {
            const bool bCheckFilesLeft =
                std::any_of(names.begin(), names.end(),
                            [](const std::string& strName) { return strName.ends_with(".fill"); });
            Fail(bCheckFilesLeft
                     ? "No fill to resume here: its check files are left but no record of "
                       "them (--force starts again)."
                 : bStoppedBeforeRecord
                     ? "No fill to resume here: the last one was stopped before its first "
                       "record, and nothing of it is to keep (--fill starts again)."
                     : "No fill to resume here (--fill without --resume starts one).");
            return false;
        }
        if (!found->bOnMedium && found->record.qwWritten != 0) {
            // Nothing is left to go on with; the check says what was lost.
            Fail(
                "The fill's record is gone from the medium (--check reports what was lost, "
                "--force starts again).");
            return false;
        }
        m_record = found->record;
        m_bResumed = true;
        return true;
    }
    if (!names.empty() && !m_args.bForce) {
        Fail("Already holds a fill (--resume goes on with it, --force starts again).");
        return false;
    }
    if (!names.empty()) {
        // The state folder's record of the old fill goes before its files do: stopped in
        // between, the folder holds no fill rather than one the medium seems to have lost.
        if (const std::error_code error = RetireStateRecords(m_places, m_strRealFolder, strState)) {
            Fail(m_places.strState + ": " + MediumErrorText(error));
            return false;
        }
    }
    if (!StartAgain(names)) {
        return false;
    }
    m_record.strFileSystem = folder->strFileSystem;
    return PlanNew();
}

// Removes the old fill's own files, and nothing else: its record on the medium first, so
// that no record is left naming check files that are gone.
bool CFill::StartAgain(std::vector<std::string> names) {
    std::stable_partition(names.begin(), names.end(), [](const std::string& strName) {
        return strName.starts_with(FILL_RECORD_NAME);
    });
    for (const std::string& strName : names) {
        if (const std::error_code error = RemovePath(m_strFillFolder + "/" + strName)) {
            Fail(m_strFillFolder + "/" + strName + ": " + MediumErrorText(error),
                 EXIT_MEDIUM_FAILED, error);
            return false;
        }
        if (strName == FILL_RECORD_NAME) {
            SyncFolder(m_strFillFolder);
        }
    }
    if (!names.empty()) {
        SyncFolder(m_strFillFolder);
    }
    return true;
}

bool CFill::PlanNew() {
    const SpaceFacts facts = SpaceFactsOf(FilePath(0));
    if (!facts.qwFreeBytes) {
        Fail("Cannot tell the free space of this file system.");
        return false;
    }
    m_record.qwSeed = m_args.seed ? *m_args.seed : FreshSeedNumber();
    m_record.qwRun = FreshSeedNumber();
    m_record.qwPiece = RoundDownToBlock(std::min(m_args.qwPiece, facts.qwLargestFileLength));
    // The record's own two slots come out of the same room.
    const uint64_t qwTaken = m_args.qwLeave + 2 * RECORD_SLOT_BYTES;
    m_record.qwPlanned =
        RoundDownToBlock(*facts.qwFreeBytes > qwTaken ? *facts.qwFreeBytes - qwTaken : 0);
    m_record.strFolder = m_strRealFolder;
    if (m_record.qwPiece == 0) {
        Fail("A file on this file system cannot hold one block of " +
             std::to_string(FILL_BLOCK_SIZE) + " bytes.");
        return false;
    }
    if (m_record.qwPlanned == 0) {
        Fail("No room to fill: " + ByteCountText(facts.qwFreeBytes.value_or(0)) + " free, " +
             ByteCountText(m_args.qwLeave) + " to leave.");
        return false;
    }
    // The record comes first: a fill that cannot keep one must not begin.
    if (const std::error_code error = SaveFillRecord(m_places, m_record)) {
        Fail(m_places.strMedium + ": " + MediumErrorText(error), EXIT_MEDIUM_FAILED, error);
        return false;
    }
    return true;
}

// Whatever is beyond the last record was written after it, and is written again.
bool CFill::TrimForResume() {
    const uint64_t qwWritten = m_record.qwWritten;
    const uint64_t nFile = qwWritten / m_record.qwPiece;
    std::error_code error;
    for (const std::string& strName : FolderNames(m_strFillFolder, error)) {
        if (strName == FILL_RECORD_NAME || !IsFillFileName(strName)) {
            continue;
        }
        const auto number = ParseWholeNumber(strName.substr(0, strName.find('.')));
        if (number && *number > nFile) {
            RemovePath(m_strFillFolder + "/" + strName);
        }
    }
    CDirectFile file;
    if (const std::error_code openError = file.OpenForWriting(FilePath(nFile))) {
        Fail(FilePath(nFile) + ": " + MediumErrorText(openError), EXIT_MEDIUM_FAILED, openError);
        return false;
    }
    if (const std::error_code cutError = file.SetLength(qwWritten - nFile * m_record.qwPiece)) {
        Fail(FilePath(nFile) + ": " + MediumErrorText(cutError), EXIT_MEDIUM_FAILED, cutError);
        return false;
    }
    if (qwWritten % m_record.qwPiece == 0 && qwWritten != 0) {
        file.Close();
        RemovePath(FilePath(nFile));  // the next file starts afresh
    }
    return true;
}

bool CFill::OpenFileFor(uint64_t qwOffset) {
    const uint64_t nFile = qwOffset / m_record.qwPiece;
    if (m_openFile == nFile) {
        return true;
    }
    if (!FinishFile()) {
        return false;
    }
    if (const std::error_code error = m_file.OpenForWriting(FilePath(nFile))) {
        m_error = CliError{error, FilePath(nFile) + ": " + MediumErrorText(error)};
        return false;
    }
    m_openFile = nFile;
    return true;
}

// Syncs and closes the open check file: each file is on the medium before the next begins.
bool CFill::FinishFile() {
    if (!m_openFile) {
        return true;
    }
    const std::string strPath = FilePath(*m_openFile);
    m_openFile.reset();
    if (m_record.bDirect && !m_file.Direct()) {
        m_record.bDirect = false;
    }
    std::error_code error = m_file.Sync();
    if (const std::error_code closeError = m_file.Close(); !error) {
        error = closeError;
    }
    if (error) {
        m_error = CliError{error, strPath + ": " + MediumErrorText(error)};
        m_nErrorExit = MediumExitFor(error);
        return false;
    }
    return true;
}

void CFill::Record(bool bComplete) {
    m_record.bComplete = bComplete;
    m_record.writeSeconds = m_previousSeconds + SecondsSince(m_start);
    if (const std::error_code error = SaveFillRecord(m_places, m_record)) {
        if (!m_error) {
            m_error = CliError{error, m_places.strMedium + ": " + MediumErrorText(error)};
            m_nErrorExit = EXIT_MEDIUM_FAILED;
        }
    }
    m_qwRecordedAt = m_record.qwWritten;
    m_recordedTime = Clock::now();
}

void CFill::Writer(CHandOver<WriteSlot>& handOver) {
    while (const std::optional<std::size_t> nSlot = handOver.NextToEmpty()) {
        const WriteSlot& slot = handOver[*nSlot];
        if (!OpenFileFor(slot.qwOffset)) {
            handOver.Stop();
            return;
        }
        std::size_t nDone = 0;
        const uint64_t qwInFile = slot.qwOffset % m_record.qwPiece;
        std::error_code error = m_file.WriteAt(slot.buffer.Data(), slot.nBytes, qwInFile, nDone);
        // A file system may refuse a large transfer whole that part of would still fit: the
        // last of the room is taken in ever smaller transfers, down to one block.
        for (std::size_t nTry = RoundDownToBlock(slot.nBytes / 2);
             error == std::errc::no_space_on_device && nTry >= FILL_BLOCK_SIZE;) {
            nDone = RoundDownToBlock(nDone);
            const std::size_t nLeft = slot.nBytes - nDone;
            std::size_t nMore = 0;
            error = m_file.WriteAt(slot.buffer.Data() + nDone, std::min(nTry, nLeft),
                                   qwInFile + nDone, nMore);
            nDone += nMore;
            if (!error && nDone == slot.nBytes) {
                break;
            }
            if (error) {
                nTry = RoundDownToBlock(nTry / 2);
            } else {
                error = std::make_error_code(std::errc::no_space_on_device);
            }
        }
        if (error &&
            (error == std::errc::no_space_on_device || error == std::errc::file_too_large ||
             RoomIsGone(FilePath(*m_openFile), MEDIUM_CHUNK_BYTES))) {
            // The end of the room: what got in whole stays, the rest of its block goes.
            const uint64_t qwKept = RoundDownToBlock(nDone);
            m_file.SetLength(qwInFile + qwKept);
            m_record.qwWritten = slot.qwOffset + qwKept;
            m_bFull = true;
            handOver.Stop();
            return;
        }
        if (error) {
            m_error =
                CliError{error, FilePath(*m_openFile) + ": " + MediumErrorText(error) +
                                    " (at offset " + std::to_string(slot.qwOffset + nDone) + ")"};
            m_nErrorExit = MediumExitFor(error);
            handOver.Stop();
            return;
        }
        // Only what is synced goes into the record.
        const uint64_t qwWritten = slot.qwOffset + slot.nBytes;
        handOver.Emptied();
        m_qwDone.store(qwWritten, std::memory_order_relaxed);
        if (qwWritten - m_qwRecordedAt >= RECORD_EVERY_BYTES ||
            SecondsSince(m_recordedTime) >= RECORD_EVERY_SECONDS) {
            if (const std::error_code syncError = m_file.Sync()) {
                m_error =
                    CliError{syncError, FilePath(*m_openFile) + ": " + MediumErrorText(syncError)};
                m_nErrorExit = EXIT_MEDIUM_LOST_DATA;
                handOver.Stop();
                return;
            }
            m_record.qwWritten = qwWritten;
            Record(false);
        }
        m_record.qwWritten = qwWritten;
    }
}

void CFill::WriteAll() {
    const CFillBlocks blocks(m_record.qwSeed);
    std::vector<WriteSlot> slots(SLOTS);
    CHandOver<WriteSlot> handOver(std::move(slots));
    m_qwRecordedAt = m_record.qwWritten;
    m_previousSeconds = m_record.writeSeconds;
    m_start = Clock::now();
    m_recordedTime = m_start;
    m_qwDone.store(m_record.qwWritten);
    // The writer keeps m_record.qwWritten from here on; this thread reads its own offsets.
    uint64_t qwOffset = m_record.qwWritten;
    const uint64_t qwPlanned = m_record.qwPlanned;
    const uint64_t qwPiece = m_record.qwPiece;
    uint64_t qwSinceLook = 0;
    std::thread writer([&] { Writer(handOver); });
    while (qwOffset < qwPlanned && !g_bInterrupted.load()) {
        const std::optional<std::size_t> nSlot = handOver.NextToFill();
        if (!nSlot) {
            break;
        }
        WriteSlot& slot = handOver[*nSlot];
        const uint64_t qwFileEnd = (qwOffset / qwPiece + 1) * qwPiece;
        slot.qwOffset = qwOffset;
        slot.nBytes = static_cast<std::size_t>(
            std::min({uint64_t{MEDIUM_CHUNK_BYTES}, qwPlanned - qwOffset, qwFileEnd - qwOffset}));
        blocks.Make(qwOffset / FILL_BLOCK_SIZE, slot.buffer.Data(), slot.nBytes / FILL_BLOCK_SIZE);
        handOver.Filled();
        qwOffset += slot.nBytes;
        // The room planned is what the file system said at the start, which may count blocks
        // kept back that a write cannot have after all: what --leave asks for is kept by what
        // df shows, looked at as the fill goes.
        qwSinceLook += slot.nBytes;
        if (m_args.qwLeave != 0 && qwSinceLook >= LEAVE_LOOK_EVERY_BYTES) {
            qwSinceLook = 0;
            const std::optional<uint64_t> available = AvailableBytes(m_strFillFolder);
            if (available && *available < m_args.qwLeave + 2 * MEDIUM_CHUNK_BYTES) {
                break;
            }
        }
        m_progress.Update(m_qwDone.load(std::memory_order_relaxed));
    }
    handOver.End();
    writer.join();
}

MediumOutcome CFill::Run() {
    if (!Prepare()) {
        return m_outcome;
    }
    FillReport report;
    report.strFolder = m_args.strFolder;
    report.qwSeed = m_record.qwSeed;
    if (!m_bResumed || !m_record.bComplete) {
        if (m_bResumed && !TrimForResume()) {
            return m_outcome;
        }
        // The medium's copy is made whole again before any block: a fill stopped before its
        // first record reached the medium has none there, and once the blocks took the room
        // its two slots would find none.
        if (m_bResumed) {
            if (const std::error_code error = SaveFillRecord(m_places, m_record)) {
                Fail(m_places.strMedium + ": " + MediumErrorText(error));
                return m_outcome;
            }
        }
        m_progress = CProgressLine(m_progress.Enabled(), m_record.qwPlanned);
        WriteAll();
        const bool bSynced = FinishFile();
        const bool bInterrupted = g_bInterrupted.load() && !m_bFull &&
                                  m_record.qwWritten < m_record.qwPlanned && !m_error;
        const bool bComplete = bSynced && !m_error && !bInterrupted;
        if (bComplete) {
            m_record.qwPlanned = m_record.qwWritten;
        }
        // What is written but not synced stays out of the record.
        if (bSynced) {
            Record(bComplete);
        }
        SyncFolder(m_strFillFolder);
        m_progress.Finish(m_record.qwWritten);
        if (m_error) {
            Fail(m_error->strMessage, m_nErrorExit, m_error->error);
        } else if (bInterrupted) {
            PrintMediumError(m_progress, m_args.strFolder,
                             "Interrupted: " + std::to_string(m_record.qwWritten) +
                                 " bytes written and synced.");
        }
        report.bSynced = bSynced;
    } else {
        report.bSynced = true;
    }
    report.qwTotal = m_record.qwWritten;
    report.nFiles = Files();
    report.bComplete = m_record.bComplete;
    report.bDirect = m_record.bDirect;
    if (m_record.writeSeconds > 0 && m_record.qwWritten != 0) {
        report.bytesPerSecond = static_cast<double>(m_record.qwWritten) / m_record.writeSeconds;
    }
    if (m_record.qwWritten == 0 && m_outcome.nExit == EXIT_MEDIUM_GOOD && report.bComplete) {
        Fail("No room to fill: the file system refused the first block.");
    }
    if (m_error) {
        report.error = m_error;
    }
    m_outcome.strReport = FillReportText(report, m_args.bJson);
    return m_outcome;
}

}  // namespace

MediumOutcome RunFillCommand(const MediumArgs& args, bool bProgress) {
    return CFill(args, bProgress).Run();
}
