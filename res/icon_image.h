// An icon as data: the same picture at several square sizes, each a PNG file's bytes.
#pragma once

#include <cstdint>
#include <span>

struct IconImage {
    int nSize;  // width and height in pixels
    std::span<const uint8_t> png;
};

struct IconGroup {
    int nId;
    std::span<const IconImage> images;  // smallest first
};
