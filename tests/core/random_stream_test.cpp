#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

TEST(RandomStream, SplitFillsContinueTheSameStream) {
    CRandomStream whole(SeedFrom(1));
    const std::vector<uint8_t> expected = Bytes(whole, 3 * CREATE_BLOCK_SIZE);

    // Splits that end inside a chunk, on its edge and across several.
    for (std::size_t nFirst : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65},
                               std::size_t{8192}, std::size_t{CREATE_BLOCK_SIZE - 1}}) {
        CRandomStream split(SeedFrom(1));
        std::vector<uint8_t> joined = Bytes(split, nFirst);
        const std::vector<uint8_t> second = Bytes(split, 7);
        const std::vector<uint8_t> rest = Bytes(split, expected.size() - nFirst - 7);
        joined.insert(joined.end(), second.begin(), second.end());
        joined.insert(joined.end(), rest.begin(), rest.end());
        EXPECT_EQ(joined, expected) << nFirst;
    }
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
