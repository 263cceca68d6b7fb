// The creation run: from the form's values to a file of the asked size on disk.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/file_system.h"
#include "core/random_stream.h"
#include "core/run_host.h"

inline constexpr char OVERWRITE_QUESTION[] = "File exists. Overwrite?";

// The form as read from the dialog just before the run.
struct CreationForm {
    std::string strFilename;
    uint32_t dwSize = 0;
    int32_t nUnit = 0;  // index into g_unitMultipliers
    bool bRandom = false;
    bool bQuick = false;  // wins over bRandom
};

// The run's job once the size is in bytes: the form's size and unit, or a total that the
// form's 32 bits and units cannot name.
struct CreationRequest {
    std::string strFilename;
    std::optional<uint64_t> total;  // empty when the asked size does not fit in 64 bits
    bool bRandom = false;
    bool bQuick = false;  // wins over bRandom
    // The processors this process may keep busy at once: asked only by a random run long
    // enough for a second thread, since finding out reads files of the system. Empty for one.
    std::function<unsigned()> usableProcessors = {};
};

// The request that the form's values make, for one processor.
CreationRequest RequestFromForm(const CreationForm& form);

// What the run derived, for callers that report on it; a value the run did not reach stays
// empty.
struct CreationOutcome {
    std::optional<uint64_t> total;
    std::optional<uint64_t> blockCount;
    std::optional<uint32_t> tailLength;
    uint64_t nWriteCalls = 0;
    uint64_t qwBytesWritten = 0;  // what reached the file, not what was asked
    unsigned nThreads = 0;        // that made the content: 2 where the fill ran beside the writes
};

// Runs to its end, reporting every failure through the host. Throws nothing of its own; a
// std::bad_alloc passes out after the file is closed, the bar hidden and the wait cursor
// ended. seed feeds the random content and is used only in random mode.
CreationOutcome RunCreation(const CreationForm& form, IFileSystem& fileSystem, IRunHost& host,
                            const RandomSeed& seed);

// The same run for a total in bytes.
CreationOutcome RunCreation(const CreationRequest& request, IFileSystem& fileSystem, IRunHost& host,
                            const RandomSeed& seed);
