// Seeds from the system's entropy source.
#pragma once

#include "core/random_stream.h"

RandomSeed SystemEntropySeed();
