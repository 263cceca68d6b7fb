// The listing worker: its frames, the folders it lists, the changes it reports, and a worker that
// holds nothing of ours and goes when it is stopped.
#include "framework/chooser/folder_lister.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The listing of strPath, its pieces joined; changes reported meanwhile are kept in changed.
struct Gathered {
    bool bAnswered = false;
    bool bFailed = false;
    int nPieces = 0;
    std::vector<std::string> names;
};

bool WaitReadable(int nFd, int nMs) {
    pollfd fd{nFd, POLLIN, 0};
    return ::poll(&fd, 1, nMs) == 1;
}

Gathered ListingOf(CFolderLister& lister, std::uint64_t nId, const std::string& strPath,
                   std::vector<FolderListing>* pChanged = nullptr) {
    Gathered gathered;
    if (!lister.Send(nId, strPath)) {
        return gathered;
    }
    while (!gathered.bAnswered && WaitReadable(lister.Socket(), 10000)) {
        std::vector<FolderListing> listings;
        if (!lister.Receive(listings)) {
            return gathered;
        }
        for (FolderListing& listing : listings) {
            if (listing.bChanged) {
                if (pChanged != nullptr) {
                    pChanged->push_back(std::move(listing));
                }
                continue;
            }
            EXPECT_EQ(listing.nId, nId);
            EXPECT_EQ(listing.strPath, strPath);
            ++gathered.nPieces;
            gathered.bFailed = listing.bFailed;
            gathered.bAnswered = listing.bLast;
            for (std::string& strName : listing.names) {
                gathered.names.push_back(std::move(strName));
            }
        }
    }
    std::sort(gathered.names.begin(), gathered.names.end());
    return gathered;
}

// The next change reported for strPath, within a generous while.
std::optional<FolderListing> NextChange(CFolderLister& lister, const std::string& strPath) {
    while (WaitReadable(lister.Socket(), 10000)) {
        std::vector<FolderListing> listings;
        if (!lister.Receive(listings)) {
            return std::nullopt;
        }
        for (FolderListing& listing : listings) {
            if (listing.bChanged && listing.strPath == strPath && listing.bLast) {
                std::sort(listing.names.begin(), listing.names.end());
                return listing;
            }
        }
    }
    return std::nullopt;
}

std::vector<std::string> Names(std::initializer_list<const char*> names) {
    std::vector<std::string> result(names.begin(), names.end());
    std::sort(result.begin(), result.end());
    return result;
}

}  // namespace

TEST(FolderListerFramesTest, ComeBackWholeHoweverTheBytesArrive) {
    const std::string strOdd = std::string("/a\nb/\xff\xfe/c d", 11);
    const FolderListing listings[] = {
        {7, "/", {"bin", ".hidden", strOdd.substr(1)}, true, false, false},
        {8, strOdd, {}, false, false, true},
        {9, "/gone", {}, true, true, false},
    };
    std::string wire;
    for (const FolderListing& listing : listings) {
        wire += EncodeListing(listing);
    }
    std::string buffer;
    std::vector<FolderListing> decoded;
    for (const char cByte : wire) {  // a byte at a time: frames cut anywhere
        buffer += cByte;
        ASSERT_TRUE(DecodeListings(buffer, decoded));
    }
    EXPECT_TRUE(buffer.empty());
    ASSERT_EQ(decoded.size(), std::size(listings));
    for (std::size_t n = 0; n < decoded.size(); ++n) {
        EXPECT_EQ(decoded[n].nId, listings[n].nId);
        EXPECT_EQ(decoded[n].strPath, listings[n].strPath);
        EXPECT_EQ(decoded[n].names, listings[n].names);
        EXPECT_EQ(decoded[n].bLast, listings[n].bLast);
        EXPECT_EQ(decoded[n].bFailed, listings[n].bFailed);
        EXPECT_EQ(decoded[n].bChanged, listings[n].bChanged);
    }

    std::string requests = EncodeRequest(1, "/") + EncodeRequest(2, strOdd);
    std::vector<std::pair<std::uint64_t, std::string>> asked;
    ASSERT_TRUE(DecodeRequests(requests, asked));
    EXPECT_EQ(asked, (std::vector<std::pair<std::uint64_t, std::string>>{{1, "/"}, {2, strOdd}}));

    std::string nonsense("\xff\xff\xff\xff", 4);
    EXPECT_FALSE(DecodeListings(nonsense, decoded));
    std::string unterminated = EncodeListing({1, "/", {"a"}, true, false, false});
    unterminated[unterminated.size() - 1] = 'x';  // a name without its end
    EXPECT_FALSE(DecodeListings(unterminated, decoded));
}

TEST(FolderListerTest, ListsFoldersOnlyHiddenOnesAndLinksToFoldersToo) {
    const std::string strFolder = MakeTempFolder("vantor-lister");
    ASSERT_FALSE(strFolder.empty());
    for (const char* pszName : {"plain", ".hidden", "with space", "new\nline"}) {
        fs::create_directory(fs::path(strFolder) / pszName);
    }
    std::ofstream(fs::path(strFolder) / "file.txt") << "x";
    fs::create_directory_symlink(fs::path(strFolder) / "plain", fs::path(strFolder) / "to-plain");
    fs::create_symlink(fs::path(strFolder) / "file.txt", fs::path(strFolder) / "to-file");
    fs::create_symlink(fs::path(strFolder) / "nowhere", fs::path(strFolder) / "dangling");

    CFolderLister lister;
    ASSERT_TRUE(lister.Start());
    const Gathered listed = ListingOf(lister, 1, strFolder);
    EXPECT_TRUE(listed.bAnswered);
    EXPECT_FALSE(listed.bFailed);
    EXPECT_EQ(listed.names, Names({"plain", ".hidden", "with space", "new\nline", "to-plain"}));

    const Gathered missing = ListingOf(lister, 2, strFolder + "/missing");
    EXPECT_TRUE(missing.bAnswered);
    EXPECT_TRUE(missing.bFailed);
    EXPECT_TRUE(missing.names.empty());
    fs::remove_all(strFolder);
}

TEST(FolderListerTest, ALargeFolderComesInPiecesAndWhole) {
    const std::string strFolder = MakeTempFolder("vantor-lister");
    ASSERT_FALSE(strFolder.empty());
    std::vector<std::string> names;
    for (int n = 0; n < 1500; ++n) {
        names.push_back("a-folder-with-a-name-long-enough-to-fill-pieces-" + std::to_string(n));
        fs::create_directory(fs::path(strFolder) / names.back());
    }
    std::sort(names.begin(), names.end());
    CFolderLister lister;
    ASSERT_TRUE(lister.Start());
    const Gathered listed = ListingOf(lister, 1, strFolder);
    EXPECT_TRUE(listed.bAnswered);
    EXPECT_GT(listed.nPieces, 1);
    EXPECT_EQ(listed.names, names);
    fs::remove_all(strFolder);
}

TEST(FolderListerTest, AListedFolderIsListedAgainWhenItsFoldersChange) {
    const std::string strFolder = MakeTempFolder("vantor-lister");
    ASSERT_FALSE(strFolder.empty());
    fs::create_directory(fs::path(strFolder) / "old");
    CFolderLister lister;
    ASSERT_TRUE(lister.Start());
    ASSERT_EQ(ListingOf(lister, 5, strFolder).names, Names({"old"}));

    fs::create_directory(fs::path(strFolder) / "new");
    std::optional<FolderListing> changed = NextChange(lister, strFolder);
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(changed->names, Names({"new", "old"}));
    EXPECT_EQ(changed->nId, 5U) << "tagged with the last request it had";

    // A file is no folder: only the folder's removal after it is reported.
    std::ofstream(fs::path(strFolder) / "file.txt") << "x";
    fs::remove(fs::path(strFolder) / "old");
    changed = NextChange(lister, strFolder);
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(changed->names, Names({"new"}));
    fs::remove_all(strFolder);
}

TEST(FolderListerTest, TheWorkerHoldsNoneOfOurFilesAndGoesWhenStopped) {
    const std::string strFolder = MakeTempFolder("vantor-lister");
    ASSERT_FALSE(strFolder.empty());
    const int nOurs = ::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY);  // inheritable
    ASSERT_GE(nOurs, 0);
    CFolderLister lister;
    ASSERT_TRUE(lister.Start());
    const pid_t nWorker = lister.Worker();
    ASSERT_GT(nWorker, 0);
    ASSERT_TRUE(ListingOf(lister, 1, strFolder).bAnswered);  // settled in its loop

    const fs::path fds = "/proc/" + std::to_string(nWorker) + "/fd";
    std::vector<std::string> open;
    for (const auto& entry : fs::directory_iterator(fds)) {
        const std::string strFd = entry.path().filename().string();
        const std::string strTarget = fs::read_symlink(entry.path()).string();
        if (std::stoi(strFd) <= 2) {
            EXPECT_EQ(strTarget, "/dev/null") << "fd " << strFd;
        } else {
            open.push_back(strTarget.substr(0, strTarget.find(':')));
        }
    }
    std::sort(open.begin(), open.end());
    EXPECT_EQ(open, (std::vector<std::string>{"anon_inode", "socket"}));  // its watches, ours
    ::close(nOurs);

    lister.Stop();
    EXPECT_FALSE(lister.IsRunning());
    // Killed and nobody's child here: gone, or a zombie of whoever adopted it.
    const auto gone = [&] {
        std::ifstream stat("/proc/" + std::to_string(nWorker) + "/stat");
        std::string strPid, strName, strState;
        return !(stat >> strPid >> strName >> strState) || strState == "Z";
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!gone() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone());
    fs::remove_all(strFolder);
}
