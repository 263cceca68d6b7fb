#include "platform/entropy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "tests/platform/platform_test_support.h"

namespace {

ssize_t Refused(void*, std::size_t, unsigned int) {
    errno = ENOSYS;
    return -1;
}

ssize_t GivesNothing(void*, std::size_t, unsigned int) {
    return 0;
}

// Eight bytes, then the call is refused.
ssize_t GivesEightBytesOnce(void* pBuffer, std::size_t nBytes, unsigned int) {
    static thread_local bool bGiven = false;
    if (bGiven || nBytes < 8) {
        bGiven = false;
        errno = EPERM;
        return -1;
    }
    bGiven = true;
    std::memset(pBuffer, 0x5A, 8);
    return 8;
}

ssize_t GivesOnes(void* pBuffer, std::size_t nBytes, unsigned int) {
    std::memset(pBuffer, 0x01, nBytes);
    return static_cast<ssize_t>(nBytes);
}

// Distinct, and no word empty: the stream's lanes then all differ.
void ExpectWellFormed(const RandomSeed& seed) {
    const std::set<uint64_t> words(seed.begin(), seed.end());
    EXPECT_EQ(words.size(), seed.size()) << "a word repeats";
    EXPECT_EQ(words.count(0), 0u);
}

std::string Decimal(const RandomSeed& seed) {
    std::string strText;
    for (const uint64_t qwWord : seed) {
        strText += std::to_string(qwWord) + ",";
    }
    return strText;
}

TEST(FallbackSeedTest, DiffersOnEveryCallAndInEveryProcess) {
    const RandomSeed first = FallbackSeed();
    const RandomSeed second = FallbackSeed();
    EXPECT_NE(first, second);
    ExpectWellFormed(first);
    ExpectWellFormed(second);
    const ChildResult child = RunInChild([] { return Decimal(FallbackSeed()); });
    ASSERT_TRUE(child.bExited);
    EXPECT_NE(child.strReport, Decimal(first));
    EXPECT_NE(child.strReport, Decimal(second));
}

// With no source at all, or one that gives out part-way, the seed still differs every time;
// a source that gives every byte is used as it stands.
TEST(EntropySeedFromTest, FallsBackOnlyWhereTheSourcesGiveTooLittle) {
    struct Case {
        const char* szName;
        EntropySources sources;
    };
    const Case failing[] = {
        {"call refused, no device", {&Refused, "/nonexistent/urandom"}},
        {"call gives nothing, device empty", {&GivesNothing, "/dev/null"}},
        {"call gives out part-way, no device", {&GivesEightBytesOnce, "/nonexistent/urandom"}},
    };
    for (const Case& c : failing) {
        SCOPED_TRACE(c.szName);
        const RandomSeed first = EntropySeedFrom(c.sources);
        const RandomSeed second = EntropySeedFrom(c.sources);
        EXPECT_NE(first, second);
        ExpectWellFormed(first);
        ExpectWellFormed(second);
    }

    RandomSeed ones{};
    std::memset(ones.data(), 0x01, sizeof(ones));
    EXPECT_EQ(EntropySeedFrom({&GivesOnes, "/nonexistent/urandom"}), ones);
}

TEST(EntropySeedFromTest, TheDeviceServesWhereTheCallIsRefused) {
    const std::string strFolder = MakeTempFolder("vantor-entropy");
    ASSERT_FALSE(strFolder.empty());
    const std::string strDevice = strFolder + "/urandom";
    WriteBytes(strDevice, std::string(sizeof(RandomSeed) + 10, '\x02'));
    RandomSeed twos{};
    std::memset(twos.data(), 0x02, sizeof(twos));
    EXPECT_EQ(EntropySeedFrom({&Refused, strDevice.c_str()}), twos);
    std::filesystem::remove_all(strFolder);
}

}  // namespace
