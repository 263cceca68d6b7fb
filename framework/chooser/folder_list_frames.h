// What the chooser's listing worker and its owner say to each other: frames of a length and a
// body, a request naming a folder, an answer a piece of its listing.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One piece of a listing: a large folder comes in several, the last one marked.
struct FolderListing {
    std::uint64_t nId = 0;  // the request's, or the last one received for an unasked listing
    std::string strPath;
    std::vector<std::string> names;  // the folders in it, hidden ones too
    bool bLast = true;
    bool bFailed = false;   // not readable: no names
    bool bChanged = false;  // not asked for: the folder changed
};

// The frames on the wire: a request is the path asked for, an answer a FolderListing.
std::string EncodeRequest(std::uint64_t nId, const std::string& strPath);
std::string EncodeListing(const FolderListing& listing);
// Takes every whole frame off the front of buffer; false when a frame makes no sense.
bool DecodeRequests(std::string& buffer,
                    std::vector<std::pair<std::uint64_t, std::string>>& requests);
bool DecodeListings(std::string& buffer, std::vector<FolderListing>& listings);
