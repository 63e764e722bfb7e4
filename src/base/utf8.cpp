#include "base/utf8.h"

#include <cstdint>
#include <cstring>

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
// Sixteen bytes at a time by three table look-ups per byte pair (the method
// of Keiser and Lemire, "Validating UTF-8 in less than one instruction per
// byte"): the high nibble of each byte and both nibbles of the byte before it
// classify every pair; lead bytes of three and four bytes are checked
// against the bytes two and three places on.
constexpr std::uint8_t kTooShort = 1 << 0, kTooLong = 1 << 1, kOverlong3 = 1 << 2, kTooLarge = 1 << 3,
                       kSurrogate = 1 << 4, kOverlong2 = 1 << 5, kTooLarge1000 = 1 << 6, kOverlong4 = 1 << 6,
                       kTwoConts = 1 << 7;
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

__attribute__((target("ssse3"))) inline __m128i lookup(__m128i nibbles, __m128i table) {
    return _mm_shuffle_epi8(table, nibbles);
}

__attribute__((target("ssse3"))) inline __m128i high_nibbles(__m128i v) {
    return _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x0F));
}

struct Tables {
    __m128i byte1_high, byte1_low, byte2_high, incomplete_max;
};

__attribute__((target("ssse3"))) inline void check_block(__m128i input, const Tables& t, __m128i& prev, __m128i& error,
                                                         __m128i& prev_incomplete) {
    if (_mm_movemask_epi8(input) == 0) {
        // ASCII: only an unfinished sequence from before can be wrong.
        error = _mm_or_si128(error, prev_incomplete);
    } else {
        __m128i prev1 = _mm_alignr_epi8(input, prev, 15);
        __m128i special = _mm_and_si128(
            _mm_and_si128(lookup(high_nibbles(prev1), t.byte1_high),
                          lookup(_mm_and_si128(prev1, _mm_set1_epi8(0x0F)), t.byte1_low)),
            lookup(high_nibbles(input), t.byte2_high));
        __m128i prev2 = _mm_alignr_epi8(input, prev, 14);
        __m128i prev3 = _mm_alignr_epi8(input, prev, 13);
        __m128i third = _mm_subs_epu8(prev2, _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)));
        __m128i fourth = _mm_subs_epu8(prev3, _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)));
        __m128i must23 = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
        error = _mm_or_si128(error, _mm_xor_si128(must23, special));
        prev_incomplete = _mm_subs_epu8(input, t.incomplete_max);
    }
    prev = input;
}

__attribute__((target("ssse3,sse4.1"))) bool valid_ssse3(std::string_view s) {
    const __m128i byte1_high_table = _mm_setr_epi8(
        kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,  // 0xxx: ASCII
        kTwoConts, kTwoConts, kTwoConts, kTwoConts,                                      // 10xx: continuation
        kTooShort | kOverlong2,                                                          // 1100
        kTooShort,                                                                       // 1101
        kTooShort | kOverlong3 | kSurrogate,                                             // 1110
        static_cast<char>(kTooShort | kTooLarge | kTooLarge1000 | kOverlong4));          // 1111
    const __m128i byte1_low_table = _mm_setr_epi8(
        kCarry | kOverlong3 | kOverlong2 | kOverlong4,                  // xxxx0000
        kCarry | kOverlong2,                                            // xxxx0001
        kCarry, kCarry,                                                 // xxxx001x
        kCarry | kTooLarge,                                             // xxxx0100
        kCarry | kTooLarge | kTooLarge1000,                             // xxxx0101
        kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
        kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
        kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
        kCarry | kTooLarge | kTooLarge1000,
        kCarry | kTooLarge | kTooLarge1000 | kSurrogate,                // xxxx1101
        kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000);
    const __m128i byte2_high_table = _mm_setr_epi8(
        kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
        static_cast<char>(kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4),  // 1000
        static_cast<char>(kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge),                   // 1001
        static_cast<char>(kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge),                   // 101x
        static_cast<char>(kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge),
        kTooShort, kTooShort, kTooShort, kTooShort);
    // After the last block: a lead byte in the last three places may not
    // have all its continuation bytes.
    const __m128i incomplete_max = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                 static_cast<char>(0xF0 - 1), static_cast<char>(0xE0 - 1),
                                                 static_cast<char>(0xC0 - 1));

    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    __m128i prev = _mm_setzero_si128();
    __m128i error = _mm_setzero_si128();
    __m128i prev_incomplete = _mm_setzero_si128();
    const Tables t{byte1_high_table, byte1_low_table, byte2_high_table, incomplete_max};
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        check_block(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), t, prev, error, prev_incomplete);
        if ((i & 1023) == 0 && !_mm_testz_si128(error, error)) return false;
    }
    if (i < n) {
        alignas(16) unsigned char tail[16] = {};
        std::memcpy(tail, p + i, n - i);
        check_block(_mm_load_si128(reinterpret_cast<const __m128i*>(tail)), t, prev, error, prev_incomplete);
    }
    error = _mm_or_si128(error, prev_incomplete);
    return _mm_testz_si128(error, error);
}
#endif

}  // namespace

bool valid_scalar(std::string_view s) { return valid_from(s, 0); }

bool valid(std::string_view s) {
#if defined(__x86_64__)
    static const bool has_ssse3 = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
    if (has_ssse3 && s.size() >= 16) return valid_ssse3(s);
#endif
    return valid_from(s, 0);
}

}  // namespace vd::utf8
