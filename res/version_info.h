// The shape of a version block: a fixed part of numbers and a table of named texts.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int VS_VERSION_INFO = 1;  // the block's resource id

inline constexpr uint32_t VS_FFI_FILEFLAGSMASK = 0x3F;
inline constexpr uint32_t VS_FF_PRIVATEBUILD = 0x08;
inline constexpr uint32_t VS_FF_SPECIALBUILD = 0x20;
inline constexpr uint32_t VOS__WINDOWS32 = 0x4;
inline constexpr uint32_t VFT_APP = 0x1;

struct VersionBlock {
    int nId;
    std::array<uint16_t, 4> fileVersion;     // major, minor, patch, build
    std::array<uint16_t, 4> productVersion;  // likewise
    uint32_t dwFileFlagsMask;
    uint32_t dwFileFlags;
    uint32_t dwFileOS;
    uint32_t dwFileType;
    uint32_t dwFileSubtype;
    uint64_t qwFileDate;
    const char* pszStringTable;           // language and code page, as hex digits
    std::array<uint16_t, 2> translation;  // language, code page
};

struct VersionString {
    const char* pszKey;
    const char* pszValue;
};
