#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/random_stream.h"

namespace {

RandomSeed SeedFrom(uint64_t qwBase) {
    RandomSeed seed{};
    for (std::size_t n = 0; n < seed.size(); ++n) {
        seed[n] = qwBase * 0x9E3779B97F4A7C15ULL + n;
    }
    return seed;
}

std::vector<uint8_t> Bytes(CRandomStream& stream, std::size_t nBytes) {
    std::vector<uint8_t> bytes(nBytes);
    stream.Fill(bytes.data(), bytes.size());
    return bytes;
}

// The seed of the pinned stream below.
RandomSeed PinnedSeed() {
    RandomSeed seed{};
    for (std::size_t n = 0; n < seed.size(); ++n) {
        seed[n] = 0x0123456789ABCDEFULL * (n + 1);
    }
    return seed;
}

// FNV-1a, 64 bits: enough to pin a megabyte without another library.
uint64_t Fnv1a64(const std::vector<uint8_t>& bytes) {
    uint64_t qwHash = 0xCBF29CE484222325ULL;
    for (uint8_t b : bytes) {
        qwHash = (qwHash ^ b) * 0x100000001B3ULL;
    }
    return qwHash;
}

std::string Hex(const uint8_t* pBytes, std::size_t nBytes) {
    std::string strHex;
    for (std::size_t n = 0; n < nBytes; ++n) {
        char szByte[3];
        std::snprintf(szByte, sizeof szByte, "%02x", pBytes[n]);
        strHex += szByte;
    }
    return strHex;
}

// xoshiro256++ one word at a time, as its authors define it.
struct ReferenceLane {
    uint64_t s[4];

    static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    uint64_t Next() {
        const uint64_t result = Rotl(s[0] + s[3], 23) + s[0];
        const uint64_t t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = Rotl(s[3], 45);
        return result;
    }
};

// Every kernel this processor can run, by its name, for tables of cases.
std::vector<const RandomKernel*> KernelsHere() {
    std::vector<const RandomKernel*> kernels;
    for (const RandomKernel& kernel : RandomKernelsHere()) {
        kernels.push_back(&kernel);
    }
    return kernels;
}

// The content never depends on the machine: this seed gives these bytes on every processor,
// every kernel and every build. A change here changes every random file ever made.
TEST(RandomStream, PinnedSeedGivesThePinnedStreamOnEveryKernel) {
    for (const RandomKernel* pKernel : KernelsHere()) {
        CRandomStream stream(PinnedSeed(), *pKernel);
        const std::vector<uint8_t> bytes = Bytes(stream, 1 << 20);
        EXPECT_EQ(Hex(bytes.data(), 32),
                  "1ca62e5fea72fb83ee6ae241c037af26bf2f962496fc62c991f449076cc1166c")
            << pKernel->pszInstructionSet;
        EXPECT_EQ(Fnv1a64(bytes), 0xA745C94DE2B39C0EULL) << pKernel->pszInstructionSet;
    }
}

// A seed written as one number expands by SplitMix64, whose first outputs from 0 are
// published with it.
TEST(RandomStream, ANumberExpandsToTheWholeSeedBySplitMix64) {
    const RandomSeed seed = SeedFromNumber(0);
    EXPECT_EQ(seed[0], 0xE220A8397B1DCDAFULL);
    EXPECT_EQ(seed[1], 0x6E789E6AA1B965F4ULL);
    EXPECT_EQ(seed[2], 0x06C45D188009454FULL);
    // Each word goes on from the one before, so the seed of one number is a rotation of no other.
    const RandomSeed seedOfOne = SeedFromNumber(1);
    EXPECT_NE(seedOfOne, seed);
    EXPECT_EQ(std::set<uint64_t>(seed.begin(), seed.end()).size(), seed.size());
}

// A file made from a seed number verifies on any machine: these streams are pinned on every
// kernel, and the arm64 run checks them too.
TEST(RandomStream, NumberSeedsGiveThePinnedStreamsOnEveryKernel) {
    struct Case {
        uint64_t qwNumber;
        const char* szFirst64;
        uint64_t qwMebibyteHash;
    };
    const Case cases[] = {
        {0,
         "df230b49615d175369d3983dfae8c66d12674a1e450b09f7ea49c1f3ed8cdd71"
         "5cb4fc75a84d11413c44a3212c4fc75bb999cfb1f892b522ff994952de3d1f68",
         0xDC536EA6AF347110ULL},
        {1,
         "9bc2036f7fd0c5cf40877d6876e9ac659e47f008c33fbcde8efa79495e616f45"
         "42d7c0edde9c4a14b0ba015faf32b576f9cfaa761e72e2a33e7c2cb5f0c7b9e1",
         0xF7CC81FEE5B589A2ULL},
        {UINT64_MAX,
         "b2278e94cef8cc56a3e8fa60a3d61d6884c6372b3ddf72f2d616deb103980166"
         "97551075a0b4db65b2fb8f82428e9acb36f6a17638f208fd8cc7b3ebc5afbc38",
         0x91FA3196041E3A26ULL},
    };
    for (const Case& c : cases) {
        for (const RandomKernel* pKernel : KernelsHere()) {
            CRandomStream stream(SeedFromNumber(c.qwNumber), *pKernel);
            const std::vector<uint8_t> bytes = Bytes(stream, 1 << 20);
            EXPECT_EQ(Hex(bytes.data(), 64), c.szFirst64)
                << c.qwNumber << " " << pKernel->pszInstructionSet;
            EXPECT_EQ(Fnv1a64(bytes), c.qwMebibyteHash)
                << c.qwNumber << " " << pKernel->pszInstructionSet;
        }
    }
}

// The stream is eight xoshiro256++ generators, word n of the stream from lane n mod 8.
TEST(RandomStream, EveryKernelInterleavesEightReferenceGenerators) {
    const RandomSeed seed = SeedFrom(3);
    for (const RandomKernel* pKernel : KernelsHere()) {
        std::array<ReferenceLane, RANDOM_LANES> lanes;
        for (std::size_t nLane = 0; nLane < RANDOM_LANES; ++nLane) {
            for (std::size_t nWord = 0; nWord < 4; ++nWord) {
                lanes[nLane].s[nWord] = seed[nLane * 4 + nWord];
            }
        }
        std::vector<uint8_t> expected;
        for (std::size_t nWord = 0; nWord < 8192; ++nWord) {
            const uint64_t qwWord = lanes[nWord % RANDOM_LANES].Next();
            for (std::size_t nByte = 0; nByte < 8; ++nByte) {
                expected.push_back(static_cast<uint8_t>(qwWord >> (8 * nByte)));  // little-endian
            }
        }
        CRandomStream stream(seed, *pKernel);
        EXPECT_EQ(Bytes(stream, expected.size()), expected) << pKernel->pszInstructionSet;
    }
}

TEST(RandomStream, SplitFillsContinueTheSameStream) {
    CRandomStream whole(SeedFrom(1));
    const std::vector<uint8_t> expected = Bytes(whole, 3 * CREATE_BLOCK_SIZE);

    // Splits that end inside a chunk, on its edge and across several.
    for (std::size_t nFirst : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65},
                               std::size_t{8192}, std::size_t{CREATE_BLOCK_SIZE - 1}}) {
        CRandomStream split(SeedFrom(1));
        split.Fill(nullptr, 0);  // an empty fill, even without a buffer, takes nothing
        std::vector<uint8_t> joined = Bytes(split, nFirst);
        const std::vector<uint8_t> second = Bytes(split, 7);
        const std::vector<uint8_t> rest = Bytes(split, expected.size() - nFirst - 7);
        joined.insert(joined.end(), second.begin(), second.end());
        joined.insert(joined.end(), rest.begin(), rest.end());
        EXPECT_EQ(joined, expected) << nFirst;
    }
}

// A skip lands where a fill of as many bytes would, from inside a chunk, on its edge and
// across blocks, on every kernel.
TEST(RandomStream, ASkipLeavesTheStreamWhereAFillOfAsManyBytesWould) {
    for (const RandomKernel* pKernel : KernelsHere()) {
        for (std::size_t nBefore : {std::size_t{0}, std::size_t{5}, std::size_t{64}}) {
            for (std::size_t nSkip :
                 {std::size_t{0}, std::size_t{3}, std::size_t{59}, std::size_t{64},
                  std::size_t{100}, std::size_t{CREATE_BLOCK_SIZE}, std::size_t{3 * 8192 + 9}}) {
                SCOPED_TRACE(std::string(pKernel->pszInstructionSet) + ": " +
                             std::to_string(nBefore) + " then " + std::to_string(nSkip));
                CRandomStream filled(SeedFrom(4), *pKernel);
                CRandomStream skipped = filled;
                Bytes(filled, nBefore);
                Bytes(skipped, nBefore);
                Bytes(filled, nSkip);
                skipped.Skip(nSkip);
                EXPECT_EQ(Bytes(skipped, 200), Bytes(filled, 200));
            }
        }
    }
}

// Streams filled side by side give each its own bytes in its own stretch and move on as
// their own fills would: from block starts, as the writer takes them, in groups larger than
// the kernel takes at once, and from parts that do not start on a whole step, which take
// the plain way.
TEST(RandomStream, StreamsFilledSideBySideGiveWhatEachWouldAlone) {
    for (const RandomKernel* pKernel : KernelsHere()) {
        for (std::size_t nParts : {1u, 2u, 3u, 4u, 5u, 9u}) {
            for (std::size_t nOffset : {std::size_t{0}, std::size_t{13}}) {
                for (std::size_t nEach :
                     {std::size_t{64}, std::size_t{CREATE_BLOCK_SIZE}, std::size_t{100}}) {
                    SCOPED_TRACE(std::string(pKernel->pszInstructionSet) + ": " +
                                 std::to_string(nParts) + " parts of " + std::to_string(nEach) +
                                 " from " + std::to_string(nOffset));
                    CRandomStream stream(SeedFrom(5), *pKernel);
                    Bytes(stream, nOffset);
                    std::vector<CRandomStream> parts;
                    for (std::size_t n = 0; n < nParts; ++n) {
                        parts.push_back(stream);
                        stream.Skip(nEach);
                    }
                    std::vector<CRandomStream> alone = parts;
                    std::vector<uint8_t> expected;
                    for (CRandomStream& part : alone) {
                        const std::vector<uint8_t> bytes = Bytes(part, nEach);
                        expected.insert(expected.end(), bytes.begin(), bytes.end());
                    }
                    std::vector<uint8_t> bytes(nParts * nEach);
                    CRandomStream::FillSideBySide(parts, bytes.data(), nEach);
                    EXPECT_EQ(bytes, expected);
                    for (std::size_t n = 0; n < nParts; ++n) {
                        EXPECT_EQ(Bytes(parts[n], 70), Bytes(alone[n], 70)) << "part " << n;
                    }
                }
            }
        }
    }
}

// Only a kernel that gains by it fills side by side: where it is there, the plain kernel
// is not the one.
TEST(RandomStream, OnlyTheWidestKernelHereFillsSideBySide) {
    const std::vector<const RandomKernel*> kernels = KernelsHere();
    EXPECT_FALSE(CRandomStream(SeedFrom(6), *kernels.back()).FillsSideBySide());
    const bool bAvx512 = std::string(kernels.front()->pszInstructionSet) == "AVX-512";
    EXPECT_EQ(CRandomStream(SeedFrom(6)).FillsSideBySide(), bAvx512);
}

TEST(RandomStream, NoBlockRepeatsAndSeedsGiveDifferentStreams) {
    CRandomStream first(SeedFrom(1));
    CRandomStream second(SeedFrom(2));
    std::set<std::string> blocks;
    for (int n = 0; n < 256; ++n) {
        for (CRandomStream* pStream : {&first, &second}) {
            const std::vector<uint8_t> block = Bytes(*pStream, CREATE_BLOCK_SIZE);
            blocks.emplace(block.begin(), block.end());
        }
    }
    EXPECT_EQ(blocks.size(), 512u);
}

TEST(RandomStream, AllZeroSeedStillGivesEvenlySpreadBytes) {
    CRandomStream stream(RandomSeed{});
    const std::vector<uint8_t> bytes = Bytes(stream, 1 << 20);
    std::array<std::size_t, 256> counts{};
    for (uint8_t b : bytes) {
        ++counts[b];
    }
    // 4096 expected per value; a fair source stays far inside these bounds.
    const auto [itMin, itMax] = std::minmax_element(counts.begin(), counts.end());
    EXPECT_GT(*itMin, 3700u);
    EXPECT_LT(*itMax, 4500u);
}

}  // namespace
