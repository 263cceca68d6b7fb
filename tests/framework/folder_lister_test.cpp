// The listing worker: its frames, the folders it lists, the changes it reports, and a worker that
// holds nothing of ours and goes when it is stopped.
#include "framework/chooser/folder_lister.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "framework/chooser/folder_worker_calls.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The listing of strPath, its pieces joined; changes reported meanwhile are kept in changed.
struct Gathered {
    // Stays false when sending fails, receiving fails or ten seconds pass in silence, so a folder
    // that could not be read (bAnswered and bFailed both true) is told apart from no answer at
    // all.
    bool bAnswered = false;
    bool bFailed = false;
    // Counts the answers to the request only; change listings are skipped before they reach it.
    int nPieces = 0;
    std::vector<std::string> names;
};

// A timeout (0) and an error (-1) both come back as false. A hang-up on the other end also makes
// poll return 1, so the caller wakes and learns of it from Receive.
bool WaitReadable(int nFd, int nMs) {
    pollfd fd{nFd, POLLIN, 0};
    return ::poll(&fd, 1, nMs) == 1;
}

// Sends one List request and reads until the piece marked last. The ten seconds start afresh with
// each wait, so they limit silence between pieces and not the whole listing. Without pChanged,
// changes that arrive meanwhile are dropped.
Gathered ListingOf(CFolderLister& lister, std::uint64_t nId, const std::string& strPath,
                   std::vector<FolderAnswer>* pChanged = nullptr) {
    Gathered gathered;
    if (!lister.Send({nId, FolderCall::List, strPath, {}})) {
        return gathered;
    }
    while (!gathered.bAnswered && WaitReadable(lister.Socket(), 10000)) {
        std::vector<FolderAnswer> listings;
        if (!lister.Receive(listings)) {
            return gathered;
        }
        for (FolderAnswer& listing : listings) {
            // A change listing carries the id of the last request, so nId cannot tell it from an
            // answer; only bChanged can. Without this branch its names would be mixed into the
            // result and could end the wait early.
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
            // Follows the newest piece, so it turns true only with the last one, which ends the
            // outer loop.
            gathered.bAnswered = listing.bLast;
            for (std::string& strName : listing.names) {
                gathered.names.push_back(std::move(strName));
            }
        }
    }
    // Folder entries come in no promised order, so both sides of a comparison are sorted; Names()
    // does the same for the expected list.
    std::sort(gathered.names.begin(), gathered.names.end());
    return gathered;
}

// The next change reported for strPath, within a generous while.
std::optional<FolderAnswer> NextChange(CFolderLister& lister, const std::string& strPath) {
    while (WaitReadable(lister.Socket(), 10000)) {
        std::vector<FolderAnswer> listings;
        if (!lister.Receive(listings)) {
            return std::nullopt;
        }
        for (FolderAnswer& listing : listings) {
            // Plain answers and changes of other folders are passed over. Only the names of the
            // last piece are returned, so this suits folders small enough to be reported in a
            // single piece.
            if (listing.bChanged && listing.strPath == strPath && listing.bLast) {
                std::sort(listing.names.begin(), listing.names.end());
                return listing;
            }
        }
    }
    return std::nullopt;
}

// Sorts by bytes as ListingOf does, so a test may write its names in any order; ".hidden" comes
// before "plain".
std::vector<std::string> Names(std::initializer_list<const char*> names) {
    std::vector<std::string> result(names.begin(), names.end());
    std::sort(result.begin(), result.end());
    return result;
}

}  // namespace

TEST(FolderListerFramesTest, ComeBackWholeHoweverTheBytesArrive) {
    // A newline, a space, slashes and two bytes that are not valid UTF-8: paths and names have to
    // travel as raw bytes. The literal is 11 bytes long, counting each escape as one.
    const std::string strOdd = std::string("/a\nb/\xff\xfe/c d", 11);
    FolderAnswer listed =
        MakeAnswer(7, FolderCall::List, "/", {"bin", ".hidden", strOdd.substr(1)});
    // Runs parallel to names: "bin" gets the first value, ".hidden" the 0, and the odd name two
    // flags at once, which shows that they combine in one byte.
    listed.inside = {FOLDERS_SHOWN, 0, FOLDERS_HIDDEN | FOLDERS_UNKNOWN};
    FolderAnswer piece = MakeAnswer(8, FolderCall::List, strOdd);
    // Not last and changed at the same time, so both flags are seen to survive with values that
    // differ from those of the other answers.
    piece.bLast = false;
    piece.bChanged = true;
    FolderAnswer gone = MakeAnswer(9, FolderCall::List, "/gone");
    gone.bFailed = true;
    gone.strRefusal = "Cannot read this folder: No such file or directory.";
    FolderAnswer isFolder = MakeAnswer(10, FolderCall::IsFolder, "/srv");
    FolderAnswer made = MakeAnswer(11, FolderCall::MakeFolder, "/srv/New Folder 2");
    const FolderAnswer answers[] = {listed, piece, gone, isFolder, made};
    std::string wire;
    for (const FolderAnswer& answer : answers) {
        wire += EncodeAnswer(answer);
    }
    std::string buffer;
    std::vector<FolderAnswer> decoded;
    for (const char cByte : wire) {  // a byte at a time: frames cut anywhere
        buffer += cByte;
        // An incomplete frame is no error: decoding must return true and leave its bytes in buffer
        // until the rest arrives. Whole frames are taken out, so buffer ends empty, and decoded
        // keeps growing over the calls.
        ASSERT_TRUE(DecodeAnswers(buffer, decoded));
    }
    EXPECT_TRUE(buffer.empty());
    ASSERT_EQ(decoded.size(), std::size(answers));
    for (std::size_t n = 0; n < decoded.size(); ++n) {
        EXPECT_EQ(decoded[n].nId, answers[n].nId);
        EXPECT_EQ(decoded[n].call, answers[n].call);
        EXPECT_EQ(decoded[n].strPath, answers[n].strPath);
        EXPECT_EQ(decoded[n].names, answers[n].names);
        // An answer that says nothing about its names' contents is expected back with one zero per
        // name. Here only the first answer has names, and it sets its own three values, so the
        // other four compare with an empty vector.
        EXPECT_EQ(decoded[n].inside, answers[n].inside.empty()
                                         ? std::vector<std::uint8_t>(answers[n].names.size())
                                         : answers[n].inside);
        EXPECT_EQ(decoded[n].bLast, answers[n].bLast);
        EXPECT_EQ(decoded[n].bFailed, answers[n].bFailed);
        EXPECT_EQ(decoded[n].bChanged, answers[n].bChanged);
        EXPECT_EQ(decoded[n].strRefusal, answers[n].strRefusal);
    }

    // Besides the odd path, this covers a newline in the new name and an empty path, which must
    // come back as empty and not be refused.
    const std::vector<FolderRequest> sent = {{1, FolderCall::List, "/", {}},
                                             {2, FolderCall::Rename, strOdd, "new\nname"},
                                             {3, FolderCall::IsFolder, "", {}}};
    std::string requests;
    for (const FolderRequest& request : sent) {
        requests += EncodeRequest(request);
    }
    std::vector<FolderRequest> asked;
    ASSERT_TRUE(DecodeRequests(requests, asked));
    EXPECT_EQ(asked, sent);

    // Four bytes that must be refused outright, in contrast to the cut frames above, which are
    // waited on.
    std::string nonsense("\xff\xff\xff\xff", 4);
    EXPECT_FALSE(DecodeAnswers(nonsense, decoded));
    std::string unterminated = EncodeAnswer(MakeAnswer(1, FolderCall::List, "/", {"a"}));
    // The frame keeps its full length, so there is nothing more to wait for: the missing end of
    // the name has to make decoding fail.
    unterminated[unterminated.size() - 1] = 'x';  // a name without its end
    EXPECT_FALSE(DecodeAnswers(unterminated, decoded));
    std::string unknownCall = EncodeRequest({1, FolderCall::List, "/", {}});
    // Overwrites the byte at offset 12, where the call is kept, with a value that decoding must
    // turn down.
    unknownCall[4 + 8] = 9;
    EXPECT_FALSE(DecodeRequests(unknownCall, asked));
}

TEST(FolderListerTest, ListsFoldersOnlyHiddenOnesAndLinksToFoldersToo) {
    const std::string strFolder = MakeTempFolder("vantor-lister");
    ASSERT_FALSE(strFolder.empty());
    // The name with a newline would fall apart into two if names were separated by line ends.
    for (const char* pszName : {"plain", ".hidden", "with space", "new\nline"}) {
        fs::create_directory(fs::path(strFolder) / pszName);
    }
    std::ofstream(fs::path(strFolder) / "file.txt") << "x";
    // Of the three links only this one leads to a folder, so "to-plain" is expected in the listing
    // while "to-file" and "dangling" are not.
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
    // A folder that does not exist still gets an answer, marked as failed, so the asker is not
    // left waiting.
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
        // Each name is 49 to 52 bytes long, so the 1500 names come to 76,890 bytes, enough that
        // the listing has to be split.
        names.push_back("a-folder-with-a-name-long-enough-to-fill-pieces-" + std::to_string(n));
        fs::create_directory(fs::path(strFolder) / names.back());
    }
    // Sorted as text, not by number: the name ending in "-10" comes before the one ending in "-2".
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
    // The listing must be complete before anything changes: it is what gets the folder watched,
    // and "new" made earlier could already be part of this first answer.
    ASSERT_EQ(ListingOf(lister, 5, strFolder).names, Names({"old"}));

    fs::create_directory(fs::path(strFolder) / "new");
    std::optional<FolderAnswer> changed = NextChange(lister, strFolder);
    ASSERT_TRUE(changed.has_value());
    // A change brings the folder's whole list, not just the difference, so "old" is in it too.
    EXPECT_EQ(changed->names, Names({"new", "old"}));
    EXPECT_EQ(changed->nId, 5U) << "tagged with the last request it had";

    // A file is no folder: only the folder's removal after it is reported.
    std::ofstream(fs::path(strFolder) / "file.txt") << "x";
    fs::remove(fs::path(strFolder) / "old");
    changed = NextChange(lister, strFolder);
    ASSERT_TRUE(changed.has_value());
    // Had the file been reported as a change of its own, NextChange would have returned that
    // listing first, with "old" still in it.
    EXPECT_EQ(changed->names, Names({"new"}));
    fs::remove_all(strFolder);
}

TEST(FolderListerTest, TheWorkerHoldsNoneOfOurFilesAndGoesWhenStopped) {
    const std::string strFolder = MakeTempFolder("vantor-lister");
    ASSERT_FALSE(strFolder.empty());
    // Opened without O_CLOEXEC, so it would pass into a started program by default. If the worker
    // kept it, the folder's path would turn up as an extra entry in the list checked below.
    const int nOurs = ::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY);  // inheritable
    ASSERT_GE(nOurs, 0);
    CFolderLister lister;
    ASSERT_TRUE(lister.Start());
    const pid_t nWorker = lister.Worker();
    ASSERT_GT(nWorker, 0);
    // An answered request shows that the worker is past its start-up, so the descriptors read next
    // are the ones it keeps.
    ASSERT_TRUE(ListingOf(lister, 1, strFolder).bAnswered);  // settled in its loop

    const fs::path fds = "/proc/" + std::to_string(nWorker) + "/fd";
    std::vector<std::string> open;
    for (const auto& entry : fs::directory_iterator(fds)) {
        const std::string strFd = entry.path().filename().string();
        const std::string strTarget = fs::read_symlink(entry.path()).string();
        if (std::stoi(strFd) <= 2) {
            EXPECT_EQ(strTarget, "/dev/null") << "fd " << strFd;
        } else {
            // Cuts the part that varies: "socket:[12345]" becomes "socket". A target without a
            // colon is kept whole, since substr then runs to the end.
            open.push_back(strTarget.substr(0, strTarget.find(':')));
        }
    }
    std::sort(open.begin(), open.end());
    EXPECT_EQ(open, (std::vector<std::string>{"anon_inode", "socket"}));  // its watches, ours
    ::close(nOurs);

    // Nothing blocked that the program had blocked, in this thread or any.
    std::ifstream status("/proc/" + std::to_string(nWorker) + "/status");
    std::string strLine;
    while (std::getline(status, strLine)) {
        if (strLine.rfind("SigBlk:", 0) == 0) {
            // The search starts at 7, just past "SigBlk:", and skips the tab. Sixteen zero digits
            // are an empty mask of 64 signals.
            EXPECT_EQ(strLine.substr(strLine.find_first_not_of(" \t", 7)), "0000000000000000");
        }
    }

    lister.Stop();
    EXPECT_FALSE(lister.IsRunning());
    // Killed through its pidfd, then reaped once it has ended: not even a zombie stays.
    std::vector<int> unreaped = lister.TakeUnreaped();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!unreaped.empty() && std::chrono::steady_clock::now() < deadline) {
        // Drops each entry once it has been reaped and tries the others again every 10 ms, for ten
        // seconds at most.
        std::erase_if(unreaped, ReapFolderWorker);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(unreaped.empty());
    // A zombie still has its /proc entry, so its absence shows that the process was reaped and not
    // merely killed.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(nWorker)));
    fs::remove_all(strFolder);
}

// A folder whose readdir gives names only (DT_UNKNOWN, as many network and FUSE file systems
// do) is looked up entry by entry; a link to a folder counts, a link elsewhere does not.
TEST(FolderListerTest, EntriesOfUnknownTypeAreLookedUp) {
    const std::string strFolder = MakeTempFolder("vantor-lister");
    ASSERT_FALSE(strFolder.empty());
    fs::create_directory(fs::path(strFolder) / "sub");
    std::ofstream(fs::path(strFolder) / "file") << "x";
    fs::create_directory_symlink(fs::path(strFolder) / "sub", fs::path(strFolder) / "to-sub");
    fs::create_symlink(fs::path(strFolder) / "file", fs::path(strFolder) / "to-file");
    const int nFolder = ::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(nFolder, 0);
    EXPECT_TRUE(IsFolderEntry(nFolder, "sub", DT_UNKNOWN));
    EXPECT_FALSE(IsFolderEntry(nFolder, "file", DT_UNKNOWN));
    EXPECT_TRUE(IsFolderEntry(nFolder, "to-sub", DT_UNKNOWN));
    // DT_LNK says only that the entry is a link, so its target has to be looked up; the next line
    // shows the same type giving the opposite result.
    EXPECT_TRUE(IsFolderEntry(nFolder, "to-sub", DT_LNK));
    EXPECT_FALSE(IsFolderEntry(nFolder, "to-file", DT_LNK));
    // Here and on the next line the type is wrong on purpose: a lookup would give the opposite
    // answer, so these results show that none is made.
    EXPECT_FALSE(IsFolderEntry(nFolder, "sub", DT_REG)) << "the type given is believed";
    EXPECT_TRUE(IsFolderEntry(nFolder, "file", DT_DIR)) << "the type given is believed";
    ::close(nFolder);
    fs::remove_all(strFolder);
}

// What each listed folder holds, for its expander: folders, hidden ones only, or nothing; a
// link and another mount are not looked into.
TEST(FolderListerTest, EachListedFolderSaysWhetherItHoldsFolders) {
    const std::string strFolder = MakeTempFolder("vantor-lister");
    ASSERT_FALSE(strFolder.empty());
    // The nested paths create their parents as well: "full" gets a visible folder and
    // "hidden-only" only a hidden one.
    for (const char* pszName : {"empty", "full/inside", "hidden-only/.inside", "files-only"}) {
        fs::create_directories(fs::path(strFolder) / pszName);
    }
    std::ofstream(fs::path(strFolder) / "files-only" / "file") << "x";
    fs::create_directory_symlink(fs::path(strFolder) / "full", fs::path(strFolder) / "link");
    CFolderLister lister;
    ASSERT_TRUE(lister.Start());
    ASSERT_TRUE(lister.Send({1, FolderCall::List, strFolder, {}}));
    std::map<std::string, std::uint8_t> inside;
    bool bLast = false;
    // Reads the answers itself because ListingOf keeps the names and drops what is said about
    // their contents.
    while (!bLast && WaitReadable(lister.Socket(), 10000)) {
        std::vector<FolderAnswer> answers;
        ASSERT_TRUE(lister.Receive(answers));
        for (const FolderAnswer& answer : answers) {
            ASSERT_EQ(answer.names.size(), answer.inside.size());
            for (std::size_t n = 0; n < answer.names.size(); ++n) {
                inside[answer.names[n]] = answer.inside[n];
            }
            // Once set it stays set, even if another answer follows the last piece in the same
            // batch.
            bLast = bLast || answer.bLast;
        }
    }
    // "files-only" is 0 because a file does not count. "link" is unknown even though its target
    // "full" holds a folder, because links are not followed here.
    EXPECT_EQ(inside, (std::map<std::string, std::uint8_t>{{"empty", 0},
                                                           {"files-only", 0},
                                                           {"full", FOLDERS_SHOWN},
                                                           {"hidden-only", FOLDERS_HIDDEN},
                                                           {"link", FOLDERS_UNKNOWN}}));
    const std::set<std::string> mounts = MountPoints();
    EXPECT_TRUE(mounts.contains("/")) << "the mount table is read";
    EXPECT_TRUE(mounts.contains("/proc"));
    const int nRoot = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // "/proc" is given as a real folder and does hold folders, yet the answer is unknown because
    // its path is among the mount points.
    EXPECT_EQ(FoldersInside(nRoot, "proc", DT_DIR, "/proc", mounts), FOLDERS_UNKNOWN);
    ::close(nRoot);
    fs::remove_all(strFolder);
}

// Every call of the chooser goes the same way: is it a folder, make one, rename one.
TEST(FolderListerTest, TheWorkerAnswersTheOtherCallsToo) {
    const std::string strFolder = MakeTempFolder("vantor-lister");
    ASSERT_FALSE(strFolder.empty());
    CFolderLister lister;
    ASSERT_TRUE(lister.Start());
    // The order matters: request 4 renames the folder that request 3 makes. MakeFolder is given
    // the parent, and its answer carries the path of the new folder.
    const std::vector<FolderRequest> requests = {
        {1, FolderCall::IsFolder, strFolder, {}},
        {2, FolderCall::IsFolder, strFolder + "/missing", {}},
        {3, FolderCall::MakeFolder, strFolder, {}},
        {4, FolderCall::Rename, strFolder + "/New Folder", "named"},
        {5, FolderCall::Rename, strFolder + "/missing", "other"},
    };
    std::vector<FolderAnswer> answers;
    for (const FolderRequest& request : requests) {
        ASSERT_TRUE(lister.Send(request));
        // The ids run from 1 to 5 and Receive appends, so request n is done once answers holds n
        // entries. Waiting for each one before sending the next keeps answers[n] matched to
        // requests[n].
        while (answers.size() < static_cast<std::size_t>(request.nId) &&
               WaitReadable(lister.Socket(), 10000)) {
            ASSERT_TRUE(lister.Receive(answers));
        }
    }
    ASSERT_EQ(answers.size(), requests.size());
    EXPECT_FALSE(answers[0].bFailed);
    // For IsFolder, bFailed is the "no": the missing path is answered like any other, only with
    // this flag set.
    EXPECT_TRUE(answers[1].bFailed);
    EXPECT_EQ(answers[2].strPath, strFolder + "/New Folder");
    EXPECT_EQ(answers[2].strRefusal, "");
    EXPECT_EQ(answers[3].strPath, strFolder + "/named");
    EXPECT_TRUE(fs::is_directory(strFolder + "/named"));
    // A refused rename gives back the old path, while a successful one gives the new path, as in
    // answers[3].
    EXPECT_EQ(answers[4].strPath, strFolder + "/missing");
    EXPECT_EQ(answers[4].strRefusal, "Cannot rename \"" + strFolder +
                                         "/missing\" to \"other\": No such file or directory.");
    EXPECT_TRUE(answers[4].bFailed);
    for (std::size_t n = 0; n < answers.size(); ++n) {
        EXPECT_EQ(answers[n].nId, requests[n].nId);
        EXPECT_EQ(answers[n].call, requests[n].call);
    }
    fs::remove_all(strFolder);
}

// No worker program, or no process to spare: the lister says so and the caller goes on.
TEST(FolderListerTest, AWorkerThatCannotStartIsAnErrorNotAnEnd) {
    // The program path is shared by all listers in the process, so it is kept and put back. The
    // checks in between are EXPECTs, which do not return early and so cannot skip the restore.
    const std::string strProgram = FolderWorkerProgram();
    SetFolderWorkerProgram("/nonexistent/vantor-folder-worker");
    CFolderLister lister;
    EXPECT_FALSE(lister.Start());
    EXPECT_EQ(lister.LastError(), ENOENT);
    EXPECT_FALSE(lister.IsRunning());
    // With no worker running, Send reports false, so a caller can tell that no answer will come.
    EXPECT_FALSE(lister.Send({1, FolderCall::List, "/", {}}));
    SetFolderWorkerProgram(strProgram);
    // The same lister is started again: a failed start must leave it usable.
    EXPECT_TRUE(lister.Start());
}
