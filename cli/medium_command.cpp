/*
 * Runs a whole-medium form from its arguments to its exit status and holds the helpers the three
 * commands share. RunMediumCommand parses, installs the interrupt handlers, calls the command for
 * the form, prints its report and only then lets a caught signal end the process. PrintMediumError
 * also stores its text in g_lastError, from which RunMediumCommand builds a JSON object when a
 * command comes back without a report.
 */
#include <unistd.h>

#include <cstdio>

#include "cli/commands.h"
#include "cli/interruption.h"
#include "cli/medium_commands.h"
#include "cli/medium_report.h"
#include "cli/report.h"
#include "platform/posix_file_system.h"
#include "platform/space_facts.h"
#include "platform/state_folder.h"

namespace {

// The last error line, for a JSON report that has nothing else to say.
std::optional<CliError> g_lastError;

}  // namespace

// Each call replaces the error kept before, so the JSON names the latest. The text is stored
// without the folder, which is handed to ErrorOnlyJson separately.
void PrintMediumError(CProgressLine& progress, const std::string& strFolder,
                      const std::string& strText, std::error_code error) {
    progress.Break();
    std::fprintf(stderr, "vantor-cli: %s: %s\n", ShownName(strFolder).c_str(), strText.c_str());
    g_lastError = CliError{error, strText};
}

std::string MediumErrorText(std::error_code error) {
    return CPosixFileSystem().ErrorText(error);
}

// The path is resolved first, so a link is judged by where it leads and the record's places are
// worked out from the real folder. strWhy is written only on failure; the caller words the first
// reason itself through strNotAFolder.
std::optional<MediumFolder> LookAtMediumFolder(const std::string& strFolder,
                                               const std::string& strNotAFolder,
                                               std::string& strWhy) {
    const std::optional<std::string> strReal = RealFolder(strFolder);
    if (!strReal) {
        strWhy = strNotAFolder;
        return std::nullopt;
    }
    if (IsOnKernelFileSystem(*strReal)) {
        strWhy = "This is one of the kernel's own file systems, with no medium under it.";
        return std::nullopt;
    }
    MediumFolder folder;
    folder.strReal = *strReal;
    folder.strFileSystem = FileSystemIdentity(folder.strReal).value_or("unknown");
    folder.strState = StateFolder();
    folder.places = RecordPlacesFor(folder.strReal, folder.strFileSystem, folder.strState);
    return folder;
}

// Free space that cannot be read counts as not gone. The limit itself is still room: with
// qwAtLeast at 4096, 4095 free bytes give true and 4096 give false.
bool RoomIsGone(const std::string& strPath, uint64_t qwAtLeast) {
    const SpaceFacts facts = SpaceFactsOf(strPath);
    return facts.qwFreeBytes && *facts.qwFreeBytes < qwAtLeast;
}

int RunMediumCommand(const std::vector<std::string_view>& arguments, bool bStdoutClosed) {
    MediumArgs args;
    if (const std::optional<std::string> strError = ParseMediumArgs(arguments, args)) {
        std::fprintf(stderr, "vantor-cli: %s\n", strError->c_str());
        return EXIT_MEDIUM_USAGE;
    }
    InstallInterruptHandlers();
    // An explicit --progress or --no-progress outranks the terminal test.
    const bool bProgress = args.progress.value_or(::isatty(STDERR_FILENO) == 1);
    MediumOutcome outcome;
    try {
        switch (args.action) {
            case MediumAction::Fill:
                outcome = RunFillCommand(args, bProgress);
                break;
            case MediumAction::Check:
                outcome = RunCheckCommand(args, bProgress);
                break;
            case MediumAction::Probe:
                outcome = RunProbeCommand(args, bProgress);
                break;
        }
    } catch (const std::bad_alloc&) {
        // The assignment to outcome never took place, so its report is still empty and --json gets
        // its object below.
        std::fprintf(stderr, "vantor-cli: %s: Out of memory.\n", ShownName(args.strFolder).c_str());
        outcome.nExit = EXIT_MEDIUM_FAILED;
    }
    if (args.bJson && outcome.strReport.empty()) {
        // --json is one object whatever happened; a command that stopped before it had
        // anything to report says why.
        outcome.strReport = ErrorOnlyJson(
            g_lastError.value_or(
                CliError{std::make_error_code(std::errc::not_enough_memory), "Out of memory."}),
            args.strFolder);
    }
    // The report has to be out before EndByInterruptSignal, which may not return.
    // PrintToStandardOutput is given the command's status and hands back the one to exit with.
    const int nExit = PrintToStandardOutput(outcome.strReport, bStdoutClosed, outcome.nExit);
    EndByInterruptSignal();
    return nExit;
}
