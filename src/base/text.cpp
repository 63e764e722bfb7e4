#include "base/text.h"

#include "base/utf8.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vd::text {

namespace {

// One code point of UTF-8 text starting at s[i]; a malformed sequence counts
// as one byte that is no character of any class we look for.
utf8::Decoded decode_at(std::string_view s, std::size_t i) {
    utf8::Decoded d = utf8::decode(s, i);
    if (d.len == 0) return {0xFFFD, 1};
    return d;
}

// The start of the code point that ends at s[end - 1].
std::size_t start_of_last(std::string_view s, std::size_t end) {
    std::size_t i = end - 1;
    std::size_t limit = end >= 4 ? end - 4 : 0;
    while (i > limit && utf8::is_continuation(s[i])) --i;
    // Only accept the lead byte if it decodes to exactly the bytes up to `end`.
    if (decode_at(s, i).len == end - i) return i;
    return end - 1;
}

bool white_at(std::string_view s, std::size_t i, std::size_t& len) {
    utf8::Decoded d = decode_at(s, i);
    len = d.len;
    return d.cp != 0xFFFD && is_white_space(d.cp);
}

// ASCII bytes that are neither cased nor case-ignorable. No case mapping
// looks across such a character (the final-sigma rule only looks through
// case-ignorable characters for a cased one), so the text can be lowered
// piece by piece between them with the same result as all at once.
struct AsciiTable {
    std::array<bool, 128> breaks{};
    AsciiTable() {
        for (UChar32 c = 0; c < 128; ++c)
            breaks[c] = !u_hasBinaryProperty(c, UCHAR_CASED) && !u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE);
    }
};
const AsciiTable& ascii_table() {
    static const AsciiTable table;
    return table;
}

const UCaseMap* root_case_map() {
    // The root locale (""), so that the process locale (Turkish, say) never
    // changes what search finds.
    static UCaseMap* map = [] {
        UErrorCode err = U_ZERO_ERROR;
        UCaseMap* m = ucasemap_open("", 0, &err);
        if (U_FAILURE(err) || !m) {
            std::fprintf(stderr, "ICU case map unavailable: %s\n", u_errorName(err));
            std::abort();
        }
        return m;
    }();
    return map;
}

// Appends ICU's lower-case mapping of `s` to `out`.
void append_icu_lower(std::string_view s, std::string& out) {
    std::size_t at = out.size();
    std::size_t cap = s.size() + s.size() / 2 + 16;
    for (;;) {
        out.resize(at + cap);
        UErrorCode err = U_ZERO_ERROR;
        int32_t need = ucasemap_utf8ToLower(root_case_map(), out.data() + at, static_cast<int32_t>(cap), s.data(),
                                            static_cast<int32_t>(s.size()), &err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            cap = static_cast<std::size_t>(need);
            continue;
        }
        if (U_FAILURE(err)) {
            // Only reachable with malformed input; keep the text as it stands.
            out.resize(at);
            out.append(s);
            return;
        }
        out.resize(at + static_cast<std::size_t>(need));
        return;
    }
}

}  // namespace

bool is_white_space(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::string_view trim_white_space(std::string_view s) {
    std::size_t begin = 0, end = s.size(), len = 0;
    while (begin < end && white_at(s, begin, len)) begin += len;
    while (end > begin) {
        std::size_t start = start_of_last(s, end);
        if (!white_at(s, start, len) || start + len != end) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

namespace {

// The lower-case mapping of single BMP code points, as ICU gives it, filled
// in on first use. Without neighbours the mapping of a code point is fixed:
// in the root locale only capital sigma looks at its context, and pieces
// holding it go to ICU whole. An entry packs the length (low byte) and up to
// seven UTF-8 bytes; 0 means not looked up yet.
constexpr char32_t kCapitalSigma = 0x3A3;
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
// The word-at-a-time steps take the first byte of a text as the lowest of a word.
static_assert(std::endian::native == std::endian::little);
std::atomic<std::uint64_t> g_bmp_lower[0x10000];

std::uint64_t bmp_lower_slow(char32_t cp, std::size_t source_len);

inline std::uint64_t bmp_lower(char32_t cp, std::size_t source_len) {
    std::uint64_t packed = g_bmp_lower[cp].load(std::memory_order_relaxed);
    return packed ? packed : bmp_lower_slow(cp, source_len);
}

std::uint64_t bmp_lower_slow(char32_t cp, std::size_t source_len) {
    std::uint64_t packed;
    std::string in;
    utf8::append(in, cp);
    std::string lowered;
    append_icu_lower(in, lowered);
    // Growth beyond half the source would overrun the writer's room; no such
    // mapping exists, but should one appear its pieces simply go to ICU.
    if (lowered.empty() || lowered.size() > source_len + source_len / 2) return 0;
    packed = lowered.size();
    for (std::size_t i = 0; i < lowered.size(); ++i)
        packed |= static_cast<std::uint64_t>(static_cast<unsigned char>(lowered[i])) << (8 * (i + 1));
    g_bmp_lower[cp].store(packed, std::memory_order_relaxed);
    return packed;
}

}  // namespace

void to_lower_into(std::string_view s, std::string& out) {
    const auto& breaks = ascii_table().breaks;
    auto is_break = [&](unsigned char c) { return c < 0x80 && breaks[c]; };
    const auto* src = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    // No mapping here grows a text by more than half (see bmp_lower), and
    // the wide writes below need up to sixteen bytes of slack.
    auto room_for = [](std::size_t rest) { return rest + rest / 2 + 16; };
    out.resize(room_for(n));
    char* o = out.data();
    std::size_t w = 0;  // bytes written to `out`
    std::size_t i = 0;
    while (i < n) {
#if defined(__SSE2__)
        // Sixteen ASCII bytes at a time while they last.
        while (i + 16 <= n) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            if (_mm_movemask_epi8(v)) break;
            __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('A' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('Z' + 1)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + w), _mm_or_si128(v, _mm_and_si128(upper, _mm_set1_epi8(0x20))));
            i += 16;
            w += 16;
        }
        if (i >= n) break;
#endif
        // Up to eight ASCII bytes at a time: 0x20 is added to each byte in
        // 'A'..'Z'. All eight are stored; those from the first non-ASCII byte
        // on are written over next.
        if (i + 8 <= n) {
            std::uint64_t v;
            std::memcpy(&v, src + i, 8);
            std::uint64_t high = v & (kOnes * 0x80);
            std::size_t ascii = high ? static_cast<std::size_t>(std::countr_zero(high)) / 8 : 8;
            if (ascii) {
                std::uint64_t upper = ((v + kOnes * (0x80 - 'A')) ^ (v + kOnes * (0x80 - 'Z' - 1))) & ~v & (kOnes * 0x80);
                v |= upper >> 2;
                std::memcpy(o + w, &v, 8);
                i += ascii;
                w += ascii;
                continue;
            }
        } else if (src[i] < 0x80) {
            unsigned char c = src[i++];
            o[w++] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            continue;
        }
        // A run of two- and three-byte sequences (the BMP) from the table.
        std::size_t before = i;
        auto cont = [&](std::size_t k) { return k < n && (src[k] & 0xC0) == 0x80; };
        while (i < n && src[i] >= 0x80) {
            unsigned char c = src[i];
            std::uint64_t packed = 0;
            std::size_t len = 0;
            if (c >= 0xC2 && c <= 0xDF && cont(i + 1)) {
                len = 2;
                char32_t cp = (static_cast<char32_t>(c & 0x1F) << 6) | (src[i + 1] & 0x3F);
                if (cp != kCapitalSigma) packed = bmp_lower(cp, 2);
            } else if ((c & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
                len = 3;
                char32_t cp = (static_cast<char32_t>(c & 0x0F) << 12) |
                              (static_cast<char32_t>(src[i + 1] & 0x3F) << 6) | (src[i + 2] & 0x3F);
                if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) packed = bmp_lower(cp, 3);
            }
            if (!packed) break;
            std::uint64_t bytes = packed >> 8;  // seven bytes stored, the length kept
            std::memcpy(o + w, &bytes, 8);
            w += packed & 0xFF;
            i += len;
        }
        if (i != before || i >= n || src[i] < 0x80) continue;
        // A capital sigma, a code point beyond the BMP or malformed bytes: the
        // whole piece around it, between breaking ASCII characters, goes to
        // ICU. Lowered text holds no breaking character that the source did
        // not, so the piece starts in `out` after the last one written.
        std::size_t start = i, end = i;
        while (start > 0 && !is_break(src[start - 1])) --start;
        while (end < n && !is_break(src[end])) ++end;
        std::size_t out_start = w;
        while (out_start > 0 && !is_break(static_cast<unsigned char>(o[out_start - 1]))) --out_start;
        static thread_local std::string piece;
        piece.clear();
        append_icu_lower(s.substr(start, end - start), piece);
        if (out_start + piece.size() + room_for(n - end) > out.size()) {
            out.resize(out_start + piece.size() + room_for(n - end));
            o = out.data();
        }
        std::memcpy(o + out_start, piece.data(), piece.size());
        w = out_start + piece.size();
        i = end;
    }
    out.resize(w);
}

std::string to_lower(std::string_view s) {
    std::string out;
    to_lower_into(s, out);
    return out;
}

std::string to_lower_icu(std::string_view s) {
    std::string out;
    append_icu_lower(s, out);
    return out;
}

}  // namespace vd::text
