#include "base/utf8.h"

#include <cstdint>
#include <cstring>

#include "base/cpu.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vd::utf8 {

Decoded decode(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return {c, 1};
    std::size_t n;
    char32_t cp;
    if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; }
    else return {0, 0};
    if (i + n > s.size()) return {0, 0};
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return {0, 0};
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return {0, 0};
    return {cp, n};
}

void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

// From `i` on, one character at a time, with ASCII taken eight bytes at once.
bool valid_from(std::string_view s, std::size_t i) {
    const std::size_t n = s.size();
    while (i < n) {
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, s.data() + i, 8);
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        if (static_cast<unsigned char>(s[i]) < 0x80) { ++i; continue; }
        std::size_t len = decode(s, i).len;
        if (len == 0) return false;
        i += len;
    }
    return true;
}

#if defined(__x86_64__)
// Thirty-two bytes at a time by three table look-ups per byte pair (the
// method of Keiser and Lemire, "Validating UTF-8 in less than one
// instruction per byte"): the high nibble of each byte and both nibbles of
// the byte before it classify every pair; lead bytes of three and four bytes
// are checked against the bytes two and three places on.
constexpr std::uint8_t kTooShort = 1 << 0, kTooLong = 1 << 1, kOverlong3 = 1 << 2, kTooLarge = 1 << 3,
                       kSurrogate = 1 << 4, kOverlong2 = 1 << 5, kTooLarge1000 = 1 << 6, kOverlong4 = 1 << 6,
                       kTwoConts = 1 << 7;
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;
constexpr std::uint8_t kLarge = kCarry | kTooLarge | kTooLarge1000;

alignas(16) constexpr std::uint8_t kByte1High[16] = {
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,  // 0xxx: ASCII
    kTwoConts, kTwoConts, kTwoConts, kTwoConts,                                      // 10xx: continuation
    kTooShort | kOverlong2,                                                          // 1100
    kTooShort,                                                                       // 1101
    kTooShort | kOverlong3 | kSurrogate,                                             // 1110
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};                             // 1111
alignas(16) constexpr std::uint8_t kByte1Low[16] = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4,  // xxxx0000
    kCarry | kOverlong2,                            // xxxx0001
    kCarry, kCarry,                                 // xxxx001x
    kCarry | kTooLarge,                             // xxxx0100
    kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge,
    kLarge | kSurrogate,                            // xxxx1101
    kLarge, kLarge};
alignas(16) constexpr std::uint8_t kByte2High[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,  // 1000
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,                   // 1001
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,                   // 101x
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooShort, kTooShort, kTooShort, kTooShort};

__attribute__((target("avx2"))) inline __m256i table(const std::uint8_t (&t)[16]) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t)));
}

// The bytes of `input` moved on by `k` places, with the last of `prev` coming in.
template <int k>
__attribute__((target("avx2"))) inline __m256i before(__m256i input, __m256i prev) {
    return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(prev, input, 0x21), 16 - k);
}

__attribute__((target("avx2"))) bool valid_avx2(std::string_view s) {
    const __m256i byte1_high = table(kByte1High), byte1_low = table(kByte1Low), byte2_high = table(kByte2High);
    const __m256i low_nibble = _mm256_set1_epi8(0x0F);
    // After the last block: a lead byte in the last three places may not
    // have all its continuation bytes.
    const __m256i incomplete_max = _mm256_setr_epi8(
        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
        static_cast<char>(0xF0 - 1), static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
    __m256i prev = _mm256_setzero_si256(), error = _mm256_setzero_si256();
    // Every block is classified, ASCII or not: a branch on it costs more on
    // mixed text than it saves on plain text.
    auto check = [&](__m256i input) __attribute__((target("avx2"))) {
        __m256i prev1 = before<1>(input, prev);
        __m256i special = _mm256_and_si256(
            _mm256_and_si256(_mm256_shuffle_epi8(byte1_high, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), low_nibble)),
                             _mm256_shuffle_epi8(byte1_low, _mm256_and_si256(prev1, low_nibble))),
            _mm256_shuffle_epi8(byte2_high, _mm256_and_si256(_mm256_srli_epi16(input, 4), low_nibble)));
        __m256i third = _mm256_subs_epu8(before<2>(input, prev), _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
        __m256i fourth = _mm256_subs_epu8(before<3>(input, prev), _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
        __m256i must23 = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
        error = _mm256_or_si256(error, _mm256_xor_si256(must23, special));
        prev = input;
    };
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        check(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
        if ((i & 1023) == 0 && !_mm256_testz_si256(error, error)) return false;
    }
    if (i < n) {
        alignas(32) unsigned char tail[32] = {};
        std::memcpy(tail, p + i, n - i);
        check(_mm256_load_si256(reinterpret_cast<const __m256i*>(tail)));
    }
    error = _mm256_or_si256(error, _mm256_subs_epu8(prev, incomplete_max));
    return _mm256_testz_si256(error, error);
}
#endif

}  // namespace

bool valid_scalar(std::string_view s) { return valid_from(s, 0); }

bool valid(std::string_view s) {
#if defined(__x86_64__)
    if (cpu::has_avx2() && s.size() >= 32) return valid_avx2(s);
#endif
    return valid_from(s, 0);
}

}  // namespace vd::utf8
