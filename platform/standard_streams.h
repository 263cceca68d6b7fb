// The standard streams, descriptors 0 to 2.
#pragma once

#include <optional>
#include <string>

// Bit n stands for descriptor n.
inline constexpr unsigned STANDARD_INPUT_CLOSED = 1u << 0;
inline constexpr unsigned STANDARD_OUTPUT_CLOSED = 1u << 1;
inline constexpr unsigned STANDARD_ERROR_CLOSED = 1u << 2;

// A program may be started with a standard stream closed; the next file it opens would then
// take that descriptor and get the error lines or the report meant for the stream. This puts
// /dev/null on each closed one (or, where there is none, a folder that takes no bytes), and
// says which were closed. Call it before anything else opens a file. Where not even that can
// be opened, the process ends with status 1 rather than go on.
unsigned OpenClosedStandardStreams();

// Whether descriptor nFd leads to the regular file at strPath (a link followed): a stream the
// caller would otherwise write into the very file it makes or checks.
bool StreamLeadsTo(int nFd, const std::string& strPath);

// Writes strText to stdout and flushes it: nothing when it got there whole, else why not. A
// stdout that was closed at start (bClosedAtStart) now leads to /dev/null, which would swallow
// the text, so that counts as a failure too: whoever reads must not take a lost text for one.
std::optional<std::string> WriteToStandardOutput(const std::string& strText, bool bClosedAtStart);
