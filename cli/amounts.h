// Byte counts and rates as Linux tools print them: the exact count in plain digits, which
// scripts read in any locale, and beside it a rounded form for people.
#pragma once

#include <cstdint>
#include <string>

// "5.4 GB", "512 MB", "999 B": powers of 1000, one decimal below 10, as dd rounds them.
std::string DecimalAmount(double bytes);

// The same in powers of 1024: "5.0 GiB".
std::string BinaryAmount(double bytes);

// "5368709120 bytes (5.4 GB, 5.0 GiB)"; below 1000 bytes the digits alone ("512 bytes",
// "1 byte").
std::string ByteCountText(uint64_t qwBytes);

// A rate in the family of the first rounded form: "3.0 GB/s".
std::string RateText(double bytesPerSecond);
