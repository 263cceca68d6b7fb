#include "framework/chooser/folder_list_frames.h"

#include <cstring>

namespace {

constexpr std::uint32_t MAX_FRAME_BYTES = 16 * 1024 * 1024;
constexpr std::uint8_t LAST = 1;
constexpr std::uint8_t FAILED = 2;
constexpr std::uint8_t CHANGED = 4;

template <typename T>
void Put(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
bool Take(const std::string& in, std::size_t& nAt, std::size_t nEnd, T& value) {
    if (nEnd - nAt < sizeof value) {
        return false;
    }
    std::memcpy(&value, in.data() + nAt, sizeof value);
    nAt += sizeof value;
    return true;
}

std::string Framed(const std::string& body) {
    std::string frame;
    Put(frame, static_cast<std::uint32_t>(body.size()));
    return frame + body;
}

// Calls each whole frame's body [nAt, nEnd) and drops the frames taken; false on nonsense.
template <typename Each>
bool TakeFrames(std::string& buffer, Each each) {
    std::size_t nAt = 0;
    bool bSound = true;
    while (bSound && buffer.size() - nAt >= sizeof(std::uint32_t)) {
        std::uint32_t nSize = 0;
        std::memcpy(&nSize, buffer.data() + nAt, sizeof nSize);
        if (nSize > MAX_FRAME_BYTES) {
            bSound = false;
            break;
        }
        if (buffer.size() - nAt - sizeof nSize < nSize) {
            break;
        }
        const std::size_t nBody = nAt + sizeof nSize;
        bSound = each(nBody, nBody + nSize);
        nAt = nBody + nSize;
    }
    buffer.erase(0, nAt);
    return bSound;
}

}  // namespace

std::string EncodeRequest(std::uint64_t nId, const std::string& strPath) {
    std::string body;
    Put(body, nId);
    body += strPath;
    return Framed(body);
}

std::string EncodeListing(const FolderListing& listing) {
    std::string body;
    Put(body, listing.nId);
    Put(body,
        static_cast<std::uint8_t>((listing.bLast ? LAST : 0) | (listing.bFailed ? FAILED : 0) |
                                  (listing.bChanged ? CHANGED : 0)));
    Put(body, static_cast<std::uint32_t>(listing.strPath.size()));
    body += listing.strPath;
    for (const std::string& strName : listing.names) {
        body += strName;
        body += '\0';
    }
    return Framed(body);
}

bool DecodeRequests(std::string& buffer,
                    std::vector<std::pair<std::uint64_t, std::string>>& requests) {
    return TakeFrames(buffer, [&](std::size_t nAt, std::size_t nEnd) {
        std::uint64_t nId = 0;
        if (!Take(buffer, nAt, nEnd, nId)) {
            return false;
        }
        requests.emplace_back(nId, buffer.substr(nAt, nEnd - nAt));
        return true;
    });
}

bool DecodeListings(std::string& buffer, std::vector<FolderListing>& listings) {
    return TakeFrames(buffer, [&](std::size_t nAt, std::size_t nEnd) {
        FolderListing listing;
        std::uint8_t nFlags = 0;
        std::uint32_t nPath = 0;
        if (!Take(buffer, nAt, nEnd, listing.nId) || !Take(buffer, nAt, nEnd, nFlags) ||
            !Take(buffer, nAt, nEnd, nPath) || nEnd - nAt < nPath) {
            return false;
        }
        listing.bLast = (nFlags & LAST) != 0;
        listing.bFailed = (nFlags & FAILED) != 0;
        listing.bChanged = (nFlags & CHANGED) != 0;
        listing.strPath = buffer.substr(nAt, nPath);
        nAt += nPath;
        while (nAt < nEnd) {
            const std::size_t nZero = buffer.find('\0', nAt);
            if (nZero == std::string::npos || nZero >= nEnd) {
                return false;
            }
            listing.names.push_back(buffer.substr(nAt, nZero - nAt));
            nAt = nZero + 1;
        }
        listings.push_back(std::move(listing));
        return true;
    });
}
