// SHA-256 (FIPS 180-4) in portable C++, with the processor's own SHA instructions where it
// has them, and the file and text helpers built on it.
#include "plugin/project/Sha256.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define QUILLMERE_SHA_INSTRUCTIONS 1
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace quillmere::plugin
{
namespace
{

constexpr std::array<std::uint32_t, 8> kInitialHash {
    0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
    0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u
};

constexpr std::array<std::uint32_t, 64> kRoundConstants {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u
};

// Files are read in blocks of this size through one buffer per call.
constexpr std::size_t kFileBlockBytes = 1u << 20;

std::uint32_t loadBigEndian (const std::uint8_t* bytes) noexcept
{
    return (std::uint32_t (bytes[0]) << 24) | (std::uint32_t (bytes[1]) << 16)
         | (std::uint32_t (bytes[2]) << 8) | std::uint32_t (bytes[3]);
}

void storeBigEndian (std::uint32_t word, std::uint8_t* bytes) noexcept
{
    bytes[0] = std::uint8_t (word >> 24);
    bytes[1] = std::uint8_t (word >> 16);
    bytes[2] = std::uint8_t (word >> 8);
    bytes[3] = std::uint8_t (word);
}

// One round of the compression function. In the standard's terms it computes T1 and T2,
// adds T1 to d, which becomes the next e, and sets h to T1 + T2, which becomes the next a.
inline void compressionRound (std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t& d,
                              std::uint32_t e, std::uint32_t f, std::uint32_t g, std::uint32_t& h,
                              int index, const std::uint32_t* schedule) noexcept
{
    const auto sum1 = std::rotr (e, 6) ^ std::rotr (e, 11) ^ std::rotr (e, 25);
    const auto choice = g ^ (e & (f ^ g));
    const auto t1 = h + sum1 + choice + kRoundConstants[std::size_t (index)] + schedule[index];
    const auto sum0 = std::rotr (a, 2) ^ std::rotr (a, 13) ^ std::rotr (a, 22);
    const auto majority = (a & b) | (c & (a | b));

    d += t1;
    h = t1 + sum0 + majority;
}

#if QUILLMERE_SHA_INSTRUCTIONS
// Every source load hashes the whole file before it is decoded; with the SHA extensions the
// hash costs a fraction of the decode instead of a third of the load.
bool hasShaInstructions() noexcept
{
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;

    if (__get_cpuid_max (0, nullptr) < 7)
        return false;

    __cpuid_count (1, 0, eax, ebx, ecx, edx);
    const bool ssse3AndSse41 = (ecx & (1u << 9)) != 0 && (ecx & (1u << 19)) != 0;
    __cpuid_count (7, 0, eax, ebx, ecx, edx);
    return ssse3AndSse41 && (ebx & (1u << 29)) != 0;
}

// The chaining words held as the instructions want them, ABEF and CDGH, for the whole run
// of blocks; four rounds per step, two by each sha256rnds2, and the schedule four words at a
// time: W[i] = msg2 (msg1 (W[i-4], W[i-3]) + (W[i-2], W[i-1] shifted by one word), W[i-1]).
__attribute__ ((target ("sha,sse4.1,ssse3")))
void transformWithShaInstructions (std::array<std::uint32_t, 8>& chainingWords, const std::uint8_t* blocks,
                                   std::size_t count) noexcept
{
    const __m128i byteSwap = _mm_set_epi64x (0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);

    __m128i dcba = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (chainingWords.data()));
    __m128i hgfe = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (chainingWords.data() + 4));
    const __m128i cdab = _mm_shuffle_epi32 (dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32 (hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8 (cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16 (efgh, cdab, 0xF0);

    for (std::size_t b = 0; b < count; ++b, blocks += 64)
    {
        const __m128i abefBefore = abef;
        const __m128i cdghBefore = cdgh;
        __m128i words[16];

        for (int i = 0; i < 16; ++i)
        {
            if (i < 4)
                words[i] = _mm_shuffle_epi8 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (blocks + 16 * i)), byteSwap);
            else
                words[i] = _mm_sha256msg2_epu32 (
                    _mm_add_epi32 (_mm_sha256msg1_epu32 (words[i - 4], words[i - 3]),
                                   _mm_alignr_epi8 (words[i - 1], words[i - 2], 4)),
                    words[i - 1]);

            __m128i sum = _mm_add_epi32 (words[i], _mm_loadu_si128 (reinterpret_cast<const __m128i*> (kRoundConstants.data() + 4 * i)));
            cdgh = _mm_sha256rnds2_epu32 (cdgh, abef, sum);
            sum = _mm_shuffle_epi32 (sum, 0x0E);
            abef = _mm_sha256rnds2_epu32 (abef, cdgh, sum);
        }

        abef = _mm_add_epi32 (abef, abefBefore);
        cdgh = _mm_add_epi32 (cdgh, cdghBefore);
    }

    const __m128i feba = _mm_shuffle_epi32 (abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32 (cdgh, 0xB1);
    dcba = _mm_blend_epi16 (feba, dchg, 0xF0);
    hgfe = _mm_alignr_epi8 (dchg, feba, 8);
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (chainingWords.data()), dcba);
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (chainingWords.data() + 4), hgfe);
}
#endif

// `count` whole blocks in order, by the fastest means this processor has.
void transformBlocks (std::array<std::uint32_t, 8>& chainingWords, const std::uint8_t* blocks, std::size_t count) noexcept
{
#if QUILLMERE_SHA_INSTRUCTIONS
    static const bool useShaInstructions = hasShaInstructions();

    if (useShaInstructions)
    {
        transformWithShaInstructions (chainingWords, blocks, count);
        return;
    }
#endif

    for (std::size_t b = 0; b < count; ++b)
        sha256Transform (chainingWords, blocks + 64 * b);
}

} // namespace

void sha256Transform (std::array<std::uint32_t, 8>& chainingWords, const std::uint8_t* block) noexcept
{
    std::uint32_t schedule[64];

    for (int i = 0; i < 16; ++i)
        schedule[i] = loadBigEndian (block + 4 * i);

    for (int i = 16; i < 64; ++i)
    {
        const auto w15 = schedule[i - 15];
        const auto w2 = schedule[i - 2];
        const auto sigma0 = std::rotr (w15, 7) ^ std::rotr (w15, 18) ^ (w15 >> 3);
        const auto sigma1 = std::rotr (w2, 17) ^ std::rotr (w2, 19) ^ (w2 >> 10);
        schedule[i] = schedule[i - 16] + sigma0 + schedule[i - 7] + sigma1;
    }

    auto a = chainingWords[0], b = chainingWords[1], c = chainingWords[2], d = chainingWords[3];
    auto e = chainingWords[4], f = chainingWords[5], g = chainingWords[6], h = chainingWords[7];

    // Eight rounds per pass with the working variables' roles rotated in the calls rather
    // than moved between variables: each round writes only d and h.
    for (int i = 0; i < 64; i += 8)
    {
        compressionRound (a, b, c, d, e, f, g, h, i + 0, schedule);
        compressionRound (h, a, b, c, d, e, f, g, i + 1, schedule);
        compressionRound (g, h, a, b, c, d, e, f, i + 2, schedule);
        compressionRound (f, g, h, a, b, c, d, e, i + 3, schedule);
        compressionRound (e, f, g, h, a, b, c, d, i + 4, schedule);
        compressionRound (d, e, f, g, h, a, b, c, i + 5, schedule);
        compressionRound (c, d, e, f, g, h, a, b, i + 6, schedule);
        compressionRound (b, c, d, e, f, g, h, a, i + 7, schedule);
    }

    chainingWords[0] += a;
    chainingWords[1] += b;
    chainingWords[2] += c;
    chainingWords[3] += d;
    chainingWords[4] += e;
    chainingWords[5] += f;
    chainingWords[6] += g;
    chainingWords[7] += h;
}

Sha256::Sha256() noexcept
    : chainingWords (kInitialHash)
{
}

void Sha256::update (const void* data, std::size_t size) noexcept
{
    auto bytes = static_cast<const std::uint8_t*> (data);
    totalBytes += size;

    if (bytesInBlock > 0)
    {
        const auto taken = std::min (size, block.size() - bytesInBlock);
        std::memcpy (block.data() + bytesInBlock, bytes, taken);
        bytesInBlock += taken;
        bytes += taken;
        size -= taken;

        if (bytesInBlock < block.size())
            return;

        transformBlocks (chainingWords, block.data(), 1);
        bytesInBlock = 0;
    }

    // Whole blocks straight from the caller's memory, without copying.
    const auto wholeBlocks = size / block.size();
    transformBlocks (chainingWords, bytes, wholeBlocks);
    bytes += wholeBlocks * block.size();
    size -= wholeBlocks * block.size();

    if (size > 0)
        std::memcpy (block.data(), bytes, size);
    bytesInBlock = size;
}

Sha256Digest Sha256::finish() noexcept
{
    // The length field holds the message's own length; the padding is not part of it.
    const auto messageBits = totalBytes * 8u;

    block[bytesInBlock++] = 0x80;

    if (bytesInBlock > 56)
    {
        std::fill (block.begin() + std::ptrdiff_t (bytesInBlock), block.end(), std::uint8_t (0));
        transformBlocks (chainingWords, block.data(), 1);
        bytesInBlock = 0;
    }

    std::fill (block.begin() + std::ptrdiff_t (bytesInBlock), block.begin() + 56, std::uint8_t (0));
    storeBigEndian (std::uint32_t (messageBits >> 32), block.data() + 56);
    storeBigEndian (std::uint32_t (messageBits), block.data() + 60);
    transformBlocks (chainingWords, block.data(), 1);
    bytesInBlock = 0;

    Sha256Digest digest;
    for (std::size_t i = 0; i < chainingWords.size(); ++i)
        storeBigEndian (chainingWords[i], digest.data() + 4 * i);
    return digest;
}

Sha256Digest sha256OfBytes (const void* data, std::size_t size) noexcept
{
    Sha256 hash;
    hash.update (data, size);
    return hash.finish();
}

std::string toHex (std::span<const std::uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";

    std::string text;
    text.reserve (bytes.size() * 2);
    for (const auto byte : bytes)
    {
        text.push_back (kDigits[byte >> 4]);
        text.push_back (kDigits[byte & 0x0f]);
    }
    return text;
}

std::optional<FileDigest> sha256OfOpenFile (const RegularFile& file, const FileBlockVisitor& eachBlock)
{
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]> (kFileBlockBytes);
    Sha256 hash;
    std::int64_t offset = 0;

    for (;;)
    {
        const auto bytesRead = file.readAt (offset, buffer.get(), kFileBlockBytes);
        hash.update (buffer.get(), bytesRead);
        offset += static_cast<std::int64_t> (bytesRead);

        if (eachBlock && ! eachBlock (std::span<const std::uint8_t> (buffer.get(), bytesRead)))
            return std::nullopt;

        if (bytesRead < kFileBlockBytes)
            break;
    }

    // A short read is the end of the file or a read error; only a read that reached the size
    // seen at opening covers the whole content.
    if (offset < file.size())
        return std::nullopt;

    const auto digest = hash.finish();
    return FileDigest { toHex (digest), offset };
}

std::optional<std::string> sha256OfFile (const std::filesystem::path& path)
{
    const RegularFile file (path);

    if (! file.isOpen())
        return std::nullopt;

    auto digest = sha256OfOpenFile (file);

    if (! digest.has_value())
        return std::nullopt;

    return std::move (digest->sha256);
}

std::string fingerprintOf (std::string_view sha256Text)
{
    return std::string (sha256Text.substr (0, 32));
}

} // namespace quillmere::plugin
