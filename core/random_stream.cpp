#include "core/random_stream.h"

#include <algorithm>
#include <cstring>

CRandomStream::CRandomStream(const RandomSeed& seed) {
    for (std::size_t nLane = 0; nLane < RANDOM_LANES; ++nLane) {
        m_s0[nLane] = seed[nLane * 4 + 0];
        m_s1[nLane] = seed[nLane * 4 + 1];
        m_s2[nLane] = seed[nLane * 4 + 2];
        m_s3[nLane] = seed[nLane * 4 + 3];
        // An all-zero state would stay zero for ever.
        if ((m_s0[nLane] | m_s1[nLane] | m_s2[nLane] | m_s3[nLane]) == 0) {
            m_s0[nLane] = 0x9E3779B97F4A7C15ULL + nLane;
        }
    }
}

// All lanes step together as one vector, so the generator keeps up with the disk; each clone
// lowers the vector to the widest registers the processor has.
using Lanes = uint64_t __attribute__((vector_size(RANDOM_LANES * sizeof(uint64_t))));

__attribute__((target_clones("avx512f", "avx2", "default"))) void CRandomStream::NextChunks(
    uint8_t* pChunks, std::size_t nChunks) {
    Lanes s0, s1, s2, s3;
    std::memcpy(&s0, m_s0.data(), sizeof s0);
    std::memcpy(&s1, m_s1.data(), sizeof s1);
    std::memcpy(&s2, m_s2.data(), sizeof s2);
    std::memcpy(&s3, m_s3.data(), sizeof s3);
    for (std::size_t nChunk = 0; nChunk < nChunks; ++nChunk) {
        // Rotations are spelt out: a helper taking vectors by value would change the ABI.
        const Lanes sum = s0 + s3;
        const Lanes out = ((sum << 23) | (sum >> 41)) + s0;
        const Lanes t = s1 << 17;
        s2 ^= s0;
        s3 ^= s1;
        s1 ^= s2;
        s0 ^= s3;
        s2 ^= t;
        s3 = (s3 << 45) | (s3 >> 19);
        std::memcpy(pChunks + nChunk * CHUNK_BYTES, &out, CHUNK_BYTES);
    }
    std::memcpy(m_s0.data(), &s0, sizeof s0);
    std::memcpy(m_s1.data(), &s1, sizeof s1);
    std::memcpy(m_s2.data(), &s2, sizeof s2);
    std::memcpy(m_s3.data(), &s3, sizeof s3);
}

void CRandomStream::Fill(uint8_t* pBuffer, std::size_t nBytes) {
    const std::size_t nFromPending = std::min(nBytes, m_nPending);
    std::memcpy(pBuffer, m_pending.data() + (CHUNK_BYTES - m_nPending), nFromPending);
    m_nPending -= nFromPending;
    pBuffer += nFromPending;
    nBytes -= nFromPending;

    const std::size_t nWholeChunks = nBytes / CHUNK_BYTES;
    NextChunks(pBuffer, nWholeChunks);
    pBuffer += nWholeChunks * CHUNK_BYTES;
    nBytes -= nWholeChunks * CHUNK_BYTES;
    if (nBytes != 0) {
        NextChunks(m_pending.data(), 1);
        std::memcpy(pBuffer, m_pending.data(), nBytes);
        m_nPending = CHUNK_BYTES - nBytes;
    }
}
