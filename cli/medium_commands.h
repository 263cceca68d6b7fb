// vantor-cli --fill, --check and --probe: each returns its exit status and the report for
// stdout; error lines go to stderr as they come.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/commands.h"
#include "cli/fill_record.h"
#include "cli/medium_args.h"
#include "cli/progress_line.h"
#include "core/fill_blocks.h"

// The other forms' statuses: 3 is a medium that lost or altered data.
inline constexpr int EXIT_MEDIUM_GOOD = EXIT_DONE;
inline constexpr int EXIT_MEDIUM_FAILED = EXIT_FAILED;
inline constexpr int EXIT_MEDIUM_USAGE = EXIT_USAGE;
inline constexpr int EXIT_MEDIUM_LOST_DATA = EXIT_DIFFERENT;

// Large transfers keep the system calls few and let a direct write reach the device whole.
inline constexpr std::size_t MEDIUM_CHUNK_BYTES = 4 << 20;
// A fill's or a check's progress is recorded at least this often.
inline constexpr uint64_t RECORD_EVERY_BYTES = uint64_t{1} << 30;
inline constexpr double RECORD_EVERY_SECONDS = 10.0;

struct MediumOutcome {
    int nExit = EXIT_MEDIUM_GOOD;
    std::string strReport;
};

MediumOutcome RunFillCommand(const MediumArgs& args, bool bProgress);
MediumOutcome RunCheckCommand(const MediumArgs& args, bool bProgress);
MediumOutcome RunProbeCommand(const MediumArgs& args, bool bProgress);

// The whole form, from the arguments after the program's name to the exit status: parsing,
// the signals, the command, its report on stdout. A run ended by SIGINT, SIGTERM or SIGHUP
// reports what it did and then ends by that signal (cli/interruption.h).
int RunMediumCommand(const std::vector<std::string_view>& arguments, bool bStdoutClosed);

// "vantor-cli: DIR: TEXT" on stderr, the progress line ended first; error, where given, is
// the code behind the text, for the JSON's errno.
void PrintMediumError(CProgressLine& progress, const std::string& strFolder,
                      const std::string& strText, std::error_code error = {});

// The system's text for an error.
std::string MediumErrorText(std::error_code error);

// The folder a form was given, as the three look at it: absolute and without links, the state
// folder, and where the fill's record lives. Empty, with the line that says why, when it is no
// folder or one on the kernel's own file systems.
struct MediumFolder {
    std::string strReal;
    std::string strFileSystem;  // FileSystemIdentity, "unknown" when it cannot be had
    std::optional<std::string> strState;
    RecordPlaces places;
};
std::optional<MediumFolder> LookAtMediumFolder(const std::string& strFolder,
                                               const std::string& strNotAFolder,
                                               std::string& strWhy);

// Whether a file system whose write or reservation failed in words other than ENOSPC is
// full all the same (fusefat answers EPERM once its clusters are gone): less than
// qwAtLeast bytes are left.
bool RoomIsGone(const std::string& strPath, uint64_t qwAtLeast);

// A read error of the medium is lost data; any other failure is the form's own.
inline int MediumExitFor(std::error_code error) {
    return error == std::errc::io_error ? EXIT_MEDIUM_LOST_DATA : EXIT_MEDIUM_FAILED;
}

inline uint64_t RoundDownToBlock(uint64_t qwBytes) {
    return qwBytes / FILL_BLOCK_SIZE * FILL_BLOCK_SIZE;
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
