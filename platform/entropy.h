// Seeds from the system's entropy source.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "core/random_stream.h"

RandomSeed SystemEntropySeed();

// Where a seed's bytes come from; tests put sources in that fail.
struct EntropySources {
    ssize_t (*pGetRandom)(void* pBuffer, std::size_t nBytes, unsigned int nFlags);
    const char* szDevicePath;  // read where the call gives nothing
};

// From the sources, and where both fail, from FallbackSeed mixed over what they gave.
RandomSeed EntropySeedFrom(const EntropySources& sources);

// A seed that differs on every call and in every process without any entropy source: the
// clocks in nanoseconds, the process id, addresses and a counter, mixed by splitmix64. Not
// secret, but enough that no two files come out alike.
RandomSeed FallbackSeed();
