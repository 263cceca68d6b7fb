// The fill's record: what was filled where, kept beside the check files and again in the
// state folder, so that a medium that lost its own files still gets an honest check. And the
// progress of a check, kept in the state folder, for --check --resume.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "core/fill_tally.h"

inline constexpr char FILL_FOLDER_NAME[] = "vantor-fill";
inline constexpr char FILL_RECORD_NAME[] = "vantor-fill.record";

struct FillRecord {
    uint64_t qwRun = 0;  // fresh for every fill: two fills of one seed are still two
    uint64_t qwSeed = 0;
    uint64_t qwPiece = 0;    // every check file but the last holds this many bytes
    uint64_t qwPlanned = 0;  // what the fill set out to write
    uint64_t qwWritten = 0;  // written and synced, from the first block on
    bool bComplete = false;
    double writeSeconds = 0.0;  // spent writing qwWritten, over every run of the fill
    bool bDirect = true;        // every write bypassed the cache
    std::string strFolder;      // DIR, absolute, without links
    std::string strFileSystem;  // FileSystemIdentity of DIR when the fill began
    uint64_t qwSequence = 0;    // counts the saves, so the newer of two copies shows
};

// The medium's copy is two slots of this size, written in turn in place: a full medium has no
// room for a new file to rename over it, and a save cut short leaves the other slot whole.
inline constexpr std::size_t RECORD_SLOT_BYTES = 4096;

std::string FormatFillRecord(const FillRecord& record);
// Empty when the text is no record of this version.
std::optional<FillRecord> ParseFillRecord(const std::string& strText);

struct CheckProgress {
    uint64_t qwRun = 0;  // the fill's
    uint64_t qwSeed = 0;
    uint64_t qwTotal = 0;
    FillTally tally;
    double readSeconds = 0.0;
    uint64_t qwReadBytes = 0;  // what the reads brought, for the rate
    bool bDirect = true;
};

std::string FormatCheckProgress(const CheckProgress& progress);
std::optional<CheckProgress> ParseCheckProgress(const std::string& strText);

// The name of check file nFile in the fill folder: "000000.fill", "000001.fill", ...
std::string CheckFileName(uint64_t nFile);
// Whether a name in the fill folder is one of the fill's own files: the check files, the
// record and a record half-written.
bool IsFillFileName(const std::string& strName);

// Where the two copies live. strStateFolder empty: no state folder here.
struct RecordPlaces {
    std::string strMedium;  // DIR/vantor-fill/vantor-fill.record
    std::string strState;   // STATE/fill-<file system>-<hash of DIR>.record, or empty
    std::string strCheck;   // STATE/fill-....check, or empty
};
RecordPlaces RecordPlacesFor(const std::string& strRealFolder, const std::string& strFileSystem,
                             const std::optional<std::string>& strStateFolder);

// Both copies: the state folder's first, so that a fill is known there before anything of it
// is on the medium; then the medium's, in the slot after the one saved last (the record's
// sequence is counted up). The error is the medium's: a state folder that cannot be had is no
// reason to stop, the medium's copy is still there.
std::error_code SaveFillRecord(const RecordPlaces& places, FillRecord& record);

// The newer sound slot of the medium's copy, or a copy in a single file.
std::optional<FillRecord> ParseRecordSlots(const std::string& strText);

// The record for a folder: the state folder's (the medium cannot have lost or changed it),
// or one there made for the same folder on another mount of it; the medium's copy of the same
// fill where it is newer (a state folder that refused a write); the medium's own where the
// state folder has none. Empty when there is none.
struct FoundRecord {
    FillRecord record;
    bool bFromMedium = false;
    bool bOnMedium = false;  // the medium still has a copy of this fill's record
};
std::optional<FoundRecord> FindFillRecord(const RecordPlaces& places,
                                          const std::string& strRealFolder,
                                          const std::optional<std::string>& strStateFolder);

// Before --force removes anything of an old fill: the state folder's copies of its record go
// first (the one for this mount is replaced by a mark that no fill is here, a half-written one
// and those of other mounts of the folder that name the fill the medium shows are removed), so
// that a run stopped while the old files go leaves no record that would accuse the medium of
// losing them. FindFillRecord finds no fill where the mark is. The error is of a copy that
// stayed.
std::error_code RetireStateRecords(const RecordPlaces& places, const std::string& strRealFolder,
                                   const std::optional<std::string>& strStateFolder);
