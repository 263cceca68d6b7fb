// --probe: a verdict in minutes. The free space is reserved as check files, tagged samples
// are written across it in an order no small cache can follow, synced, dropped from the cache
// and read back in the order they were written, so that by the time a sample is read every
// cache smaller than all the samples has let it go. Each sample's blocks name their place, so
// a medium that folds its far end onto its start shows where. The probe's files go at the end.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numeric>

#include "cli/amounts.h"
#include "cli/fill_record.h"
#include "cli/interruption.h"
#include "cli/medium_commands.h"
#include "cli/medium_report.h"
#include "core/fill_blocks.h"
#include "platform/cache_below.h"
#include "platform/direct_file.h"
#include "platform/space_facts.h"
#include "platform/state_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

inline constexpr char PROBE_FOLDER_NAME[] = "vantor-probe";
constexpr uint64_t SAMPLE_BYTES = 1 << 20;
constexpr uint64_t SAMPLES_AT_LEAST = 256;
constexpr uint64_t SAMPLES_AT_MOST = 4096;
// Fewer files to reserve and to open; FAT's own limit is far below.
constexpr uint64_t PROBE_PIECE_AT_MOST = uint64_t{256} << 30;
// A reservation refused for want of room is tried again this much smaller, this many times.
constexpr double SHRINK = 0.9;
constexpr int SHRINK_TRIES = 40;
// A slow medium gets fewer samples (never fewer than SAMPLES_AT_LEAST), so that writing them
// stays within this and the whole probe within about two minutes.
constexpr double WRITE_SECONDS_AT_MOST = 70.0;

// Samples enough that a medium that keeps only part of what it claims and folds the rest
// onto it puts some sample onto another, however the fold falls: the expected count of such
// meetings grows with the square of the samples over the size, so the count grows with the
// size's square root (2048 for 1 TiB), and the probe's time with it.
uint64_t SampleCount(uint64_t qwTotal, uint64_t qwSample) {
    const auto nRoom = qwTotal / qwSample;
    const auto nWanted = static_cast<uint64_t>(
        2 * std::ceil(std::sqrt(static_cast<double>(qwTotal) / static_cast<double>(qwSample))));
    return std::min(nRoom, std::clamp(nWanted, SAMPLES_AT_LEAST, SAMPLES_AT_MOST));
}

// A step through 0..n-1 that visits each once and jumps far at every step: neighbours on the
// medium are written far apart in time, and a cache that holds recent writes holds scattered
// ones.
uint64_t Stride(uint64_t n) {
    uint64_t qwStride =
        std::max<uint64_t>(1, static_cast<uint64_t>(static_cast<double>(n) * 0.618));
    while (std::gcd(qwStride, n) != 1) {
        ++qwStride;
    }
    return qwStride;
}

class CProbe {
public:
    CProbe(const MediumArgs& args, bool bProgress) : m_args(args), m_progress(bProgress, 0) {}
    ~CProbe() { RemoveFiles(); }
    CProbe(const CProbe&) = delete;
    CProbe& operator=(const CProbe&) = delete;

    MediumOutcome Run();

private:
    bool Reserve();
    bool ReserveFile(uint64_t nFile, uint64_t qwWanted);
    // The bytes of one sample, written or read through the files they fall in.
    std::error_code Transfer(bool bWrite, uint64_t qwOffset, uint8_t* pData, uint64_t qwBytes,
                             std::vector<bool>* pUnreadable);
    bool WriteSamples(const CFillBlocks& blocks);
    bool SyncAndDrop();
    bool EmptyCacheBelowFiles();
    void ReadSamples(const CFillBlocks& blocks);
    void Judge();
    void RemoveFiles(bool bFolderToo = true);
    // error, where given, is the code behind the text.
    void Fail(const std::string& strText, int nExit = EXIT_MEDIUM_FAILED,
              std::error_code error = {});
    std::string FilePath(uint64_t nFile) const {
        return m_strProbeFolder + "/" + CheckFileName(nFile);
    }
    uint64_t Position(uint64_t nSample) const;

    const MediumArgs& m_args;
    CProgressLine m_progress;
    MediumOutcome m_outcome;
    ProbeReport m_report;
    std::string m_strProbeFolder;
    bool m_bFolderMade = false;
    uint64_t m_qwPiece = 0;
    std::vector<uint64_t> m_fileLengths;
    bool m_bReserved = true;  // every file's space was taken, not only its length set
    uint64_t m_qwSample = 0;
    uint64_t m_nSamples = 0;
    uint64_t m_nWritten = 0;  // the samples written, in the order of writing
    std::vector<std::vector<BlockVerdict>> m_verdicts;  // by sample
    uint64_t m_qwSeed = 0;
};

void CProbe::Fail(const std::string& strText, int nExit, std::error_code error) {
    PrintMediumError(m_progress, m_args.strFolder, strText, error);
    if (m_outcome.nExit == EXIT_MEDIUM_GOOD) {
        m_outcome.nExit = nExit;
    }
    m_report.error = CliError{error, strText};
}

uint64_t CProbe::Position(uint64_t nSample) const {
    if (m_nSamples < 2) {
        return 0;
    }
    const double step =
        static_cast<double>(m_report.qwTotal - m_qwSample) / static_cast<double>(m_nSamples - 1);
    return std::min(RoundDownToBlock(static_cast<uint64_t>(step * static_cast<double>(nSample))),
                    m_report.qwTotal - m_qwSample);
}

bool CProbe::ReserveFile(uint64_t nFile, uint64_t qwWanted) {
    CDirectFile file;
    if (const std::error_code error = file.OpenForWriting(FilePath(nFile))) {
        Fail(FilePath(nFile) + ": " + MediumErrorText(error), EXIT_MEDIUM_FAILED, error);
        return false;
    }
    m_fileLengths.push_back(0);
    for (int nTry = 0; nTry < SHRINK_TRIES && qwWanted >= SAMPLE_BYTES; ++nTry) {
        const std::error_code error = file.Reserve(qwWanted);
        if (!error) {
            m_fileLengths.back() = qwWanted;
            return true;
        }
        if (error != std::errc::no_space_on_device && !RoomIsGone(FilePath(nFile), SAMPLE_BYTES)) {
            // fusefat, for one, neither reserves space nor lengthens a file unwritten: the
            // samples' far places cannot be had without writing everything before them.
            Fail(FilePath(nFile) + ": " + MediumErrorText(error) +
                     " (this file system cannot reserve space for the probe; --fill then --check "
                     "test the medium fully)",
                 EXIT_MEDIUM_FAILED, error);
            return false;
        }
        qwWanted = RoundDownToBlock(static_cast<uint64_t>(static_cast<double>(qwWanted) * SHRINK));
    }
    return true;
}

bool CProbe::Reserve() {
    std::string strWhy;
    const std::optional<MediumFolder> folder = LookAtMediumFolder(
        m_args.strFolder, "Not a folder (--probe takes a folder on the medium).", strWhy);
    if (!folder) {
        Fail(strWhy);
        return false;
    }
    m_strProbeFolder = folder->strReal + "/" + PROBE_FOLDER_NAME;
    if (const std::error_code error = MakeFolder(m_strProbeFolder)) {
        Fail(m_strProbeFolder + ": " + MediumErrorText(error), EXIT_MEDIUM_FAILED, error);
        return false;
    }
    m_bFolderMade = true;
    // A probe that was killed left its files: they are the probe's own, and go first.
    RemoveFiles(false);
    const SpaceFacts facts = SpaceFactsOf(FilePath(0));
    if (!facts.qwFreeBytes) {
        Fail("Cannot tell the free space of this file system.");
        return false;
    }
    m_bReserved = facts.bReservesSpace;
    m_qwPiece = RoundDownToBlock(std::min(facts.qwLargestFileLength, PROBE_PIECE_AT_MOST));
    uint64_t qwLeft = RoundDownToBlock(*facts.qwFreeBytes);
    while (qwLeft >= SAMPLE_BYTES && !g_bInterrupted.load()) {
        const uint64_t qwWanted = std::min(m_qwPiece, qwLeft);
        if (!ReserveFile(m_fileLengths.size(), qwWanted)) {
            return false;
        }
        const uint64_t qwGot = m_fileLengths.back();
        m_report.qwTotal += qwGot;
        if (qwGot < qwWanted) {
            break;  // the room ended
        }
        qwLeft -= qwGot;
    }
    // Only the last file may be short of a piece, for the offsets to fall into files simply.
    while (!m_fileLengths.empty() && m_fileLengths.back() == 0) {
        m_fileLengths.pop_back();
        RemovePath(FilePath(m_fileLengths.size()));
    }
    if (m_report.qwTotal < FILL_BLOCK_SIZE) {
        Fail("No room to probe: " + ByteCountText(facts.qwFreeBytes.value_or(0)) + " free.");
        return false;
    }
    m_qwSample = std::min(SAMPLE_BYTES, RoundDownToBlock(m_report.qwTotal));
    m_nSamples = SampleCount(m_report.qwTotal, m_qwSample);
    m_report.nSamples = m_nSamples;
    m_report.qwSampleBytes = m_qwSample;
    return true;
}

std::error_code CProbe::Transfer(bool bWrite, uint64_t qwOffset, uint8_t* pData, uint64_t qwBytes,
                                 std::vector<bool>* pUnreadable) {
    while (qwBytes != 0) {
        const uint64_t nFile = qwOffset / m_qwPiece;
        const uint64_t qwInFile = qwOffset % m_qwPiece;
        const uint64_t qwHere = std::min(qwBytes, m_fileLengths[nFile] - qwInFile);
        CDirectFile file;
        std::error_code error =
            bWrite ? file.OpenForWriting(FilePath(nFile)) : file.OpenForReading(FilePath(nFile));
        std::size_t nDone = 0;
        if (!error) {
            error = bWrite ? file.WriteAt(pData, qwHere, qwInFile, nDone)
                           : file.ReadAt(pData, qwHere, qwInFile, nDone);
        }
        if (!file.Direct()) {
            m_report.bDirect = false;
        }
        if (!bWrite && (error || nDone != qwHere)) {
            // Block by block, so that only the blocks that fail are unreadable.
            for (uint64_t n = 0; n < qwHere / FILL_BLOCK_SIZE; ++n) {
                std::size_t nRead = 0;
                const std::error_code blockError =
                    file.ReadAt(pData + n * FILL_BLOCK_SIZE, FILL_BLOCK_SIZE,
                                qwInFile + n * FILL_BLOCK_SIZE, nRead);
                pUnreadable->push_back(blockError || nRead != FILL_BLOCK_SIZE);
            }
        } else if (!bWrite) {
            pUnreadable->insert(pUnreadable->end(), qwHere / FILL_BLOCK_SIZE, false);
        } else if (error) {
            return error;
        }
        qwOffset += qwHere;
        pData += qwHere;
        qwBytes -= qwHere;
    }
    return {};
}

bool CProbe::WriteSamples(const CFillBlocks& blocks) {
    CAlignedBuffer buffer(m_qwSample);
    const uint64_t qwStride = Stride(m_nSamples);
    const auto start = Clock::now();
    for (uint64_t nStep = 0; nStep < m_nSamples; ++nStep) {
        if (g_bInterrupted.load()) {
            return false;
        }
        // The order jumps across the whole space, so the samples written so far are spread
        // across it too.
        if (nStep >= SAMPLES_AT_LEAST && SecondsSince(start) > WRITE_SECONDS_AT_MOST) {
            m_nWritten = nStep;
            return true;
        }
        const uint64_t nSample = nStep * qwStride % m_nSamples;
        const uint64_t qwPosition = Position(nSample);
        blocks.Make(qwPosition / FILL_BLOCK_SIZE, buffer.Data(), m_qwSample / FILL_BLOCK_SIZE);
        if (const std::error_code error =
                Transfer(true, qwPosition, buffer.Data(), m_qwSample, nullptr)) {
            Fail("Writing the sample at offset " + std::to_string(qwPosition) + ": " +
                     MediumErrorText(error),
                 MediumExitFor(error), error);
            return false;
        }
        m_progress.Update(nStep * m_qwSample);
    }
    m_nWritten = m_nSamples;
    return true;
}

bool CProbe::SyncAndDrop() {
    for (uint64_t nFile = 0; nFile < m_fileLengths.size(); ++nFile) {
        CDirectFile file;
        std::error_code error = file.OpenForReading(FilePath(nFile));
        if (!error) {
            error = file.DropCache();
        }
        if (error) {
            Fail(FilePath(nFile) + ": " + MediumErrorText(error), MediumExitFor(error), error);
            return false;
        }
    }
    return EmptyCacheBelowFiles();
}

// A FUSE server reads its device through the device's own page cache: what it wrote would be
// read back from memory, and a medium that lost it would pass. Where that cache cannot be
// emptied the probe has no verdict to give.
bool CProbe::EmptyCacheBelowFiles() {
    const CacheBelow below = EmptyCacheBelow(m_strProbeFolder);
    if (below.state != CacheBelowState::Unknown) {
        return true;
    }
    Fail("The probe cannot reach the medium under this FUSE file system (" + below.strWhy +
         "), so its verdict is not known: run it as root, or --fill, unmount, mount again and "
         "--check.");
    return false;
}

void CProbe::ReadSamples(const CFillBlocks& blocks) {
    CAlignedBuffer buffer(m_qwSample);
    CAlignedBuffer scratch(FILL_BLOCK_SIZE);
    const uint64_t qwStride = Stride(m_nSamples);
    m_verdicts.assign(m_nSamples, {});
    for (uint64_t nStep = 0; nStep < m_nWritten; ++nStep) {
        if (g_bInterrupted.load()) {
            return;
        }
        const uint64_t nSample = nStep * qwStride % m_nSamples;
        const uint64_t qwPosition = Position(nSample);
        std::vector<bool> unreadable;
        Transfer(false, qwPosition, buffer.Data(), m_qwSample, &unreadable);
        std::vector<BlockVerdict>& verdicts = m_verdicts[nSample];
        for (uint64_t n = 0; n < m_qwSample / FILL_BLOCK_SIZE; ++n) {
            verdicts.push_back(unreadable[n] ? BlockVerdict{BlockClass::Unreadable, 0}
                                             : blocks.Classify(qwPosition / FILL_BLOCK_SIZE + n,
                                                               buffer.Data() + n * FILL_BLOCK_SIZE,
                                                               scratch.Data()));
        }
        m_progress.Update((m_nWritten + nStep) * m_qwSample);
    }
    m_report.nSamples = m_nWritten;
    m_report.bComplete = true;
}

void CProbe::Judge() {
    FillTally& tally = m_report.tally;
    std::optional<uint64_t> firstBadSample;
    uint64_t nBadFromThereOn = 0;
    uint64_t nFromThereOn = 0;
    for (uint64_t nSample = 0; nSample < m_verdicts.size(); ++nSample) {
        if (m_verdicts[nSample].empty()) {
            continue;  // not written: the time ran out first
        }
        tally.qwNextIndex = Position(nSample) / FILL_BLOCK_SIZE;
        bool bBad = false;
        for (const BlockVerdict& verdict : m_verdicts[nSample]) {
            tally.Add(verdict);
            bBad = bBad || verdict.kind != BlockClass::Good;
        }
        if (bBad && !firstBadSample) {
            firstBadSample = nSample;
        }
        if (firstBadSample) {
            ++nFromThereOn;
            nBadFromThereOn += bBad ? 1 : 0;
        }
    }
    for (const BadRange& range : tally.ranges) {
        if (range.kind == BlockClass::Aliased) {
            m_report.wrapsOnto = range.qwOffset;
            m_report.wrapsFrom = range.qwBelongsAt;
            break;
        }
    }
    // A file system may place the end of a file low on the device, so a few samples past the
    // loss can still read well: it is a loss from there on when most of those are bad.
    if (firstBadSample && 2 * nBadFromThereOn >= nFromThereOn) {
        m_report.lostBeyond = tally.firstBadOffset;
    }
}

void CProbe::RemoveFiles(bool bFolderToo) {
    if (!m_bFolderMade) {
        return;
    }
    std::error_code error;
    for (const std::string& strName : FolderNames(m_strProbeFolder, error)) {
        if (IsFillFileName(strName)) {
            RemovePath(m_strProbeFolder + "/" + strName);
        }
    }
    if (bFolderToo) {
        RemovePath(m_strProbeFolder);  // only when empty: nothing of anyone else goes
        m_bFolderMade = false;
    }
}

MediumOutcome CProbe::Run() {
    const auto start = Clock::now();
    m_report.strFolder = m_args.strFolder;
    if (Reserve()) {
        m_progress = CProgressLine(m_progress.Enabled(), 2 * m_nSamples * m_qwSample);
        m_qwSeed = FreshSeedNumber();
        const CFillBlocks blocks(m_qwSeed);
        // Asked first too, so that a probe without a verdict does not write for nothing.
        if (EmptyCacheBelowFiles() && WriteSamples(blocks) && SyncAndDrop()) {
            ReadSamples(blocks);
            Judge();
        }
        m_progress.Finish(m_report.bComplete ? 2 * m_nSamples * m_qwSample : 0);
    }
    RemoveFiles();
    if (m_fileLengths.empty() && m_outcome.nExit != EXIT_MEDIUM_GOOD) {
        return m_outcome;  // nothing was probed; the error line said why
    }
    m_report.seconds = SecondsSince(start);
    if (!m_bReserved && m_outcome.nExit == EXIT_MEDIUM_GOOD) {
        PrintMediumError(m_progress, m_args.strFolder,
                         "This file system cannot reserve space: its files may not reach the "
                         "medium's far end, and the probe may miss a loss there.");
    }
    if (!m_report.bComplete && g_bInterrupted.load()) {
        PrintMediumError(m_progress, m_args.strFolder,
                         "Interrupted: the probe's files are removed.");
    }
    if (m_outcome.nExit == EXIT_MEDIUM_GOOD && !m_report.tally.AllGood()) {
        m_outcome.nExit = EXIT_MEDIUM_LOST_DATA;
    }
    m_report.bLostData = m_outcome.nExit == EXIT_MEDIUM_LOST_DATA;
    m_outcome.strReport = ProbeReportText(m_report, m_args.bJson);
    return m_outcome;
}

}  // namespace

MediumOutcome RunProbeCommand(const MediumArgs& args, bool bProgress) {
    return CProbe(args, bProgress).Run();
}
