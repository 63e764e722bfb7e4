#include "scan/matcher.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

#include "base/cpu.h"
#include "base/text.h"
#include "base/utf8.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vd::scan {

namespace {

// ICU's lower case of every code point that changes when lower-cased,
// computed once: the inverse of this table gives the pre-images.
struct LowerTable {
    std::vector<std::pair<char32_t, std::string>> changes;
    LowerTable() {
        for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            if (!u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_LOWERCASED)) continue;
            std::string one;
            utf8::append(one, static_cast<char32_t>(c));
            changes.emplace_back(static_cast<char32_t>(c), text::to_lower_icu(one));
        }
    }
};

const LowerTable& lower_table() {
    static const LowerTable table;
    return table;
}

constexpr char32_t kCapitalSigma = 0x3A3, kSmallSigma = 0x3C3, kFinalSigma = 0x3C2;

inline unsigned char lower_ascii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

bool equal_ignoring_case(const unsigned char* text, std::string_view needle) {
    for (std::size_t k = 0; k < needle.size(); ++k)
        if (lower_ascii(text[k]) != static_cast<unsigned char>(needle[k])) return false;
    return true;
}

}  // namespace

std::vector<std::string> lower_case_preimages(char32_t c) {
    std::string target;
    utf8::append(target, c);
    std::vector<std::string> out;
    if (!u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CHANGES_WHEN_LOWERCASED)) out.push_back(target);
    for (const auto& [from, lower] : lower_table().changes) {
        bool contains = lower.find(target) != std::string::npos;
        // Capital sigma lowers to final or small sigma by its neighbours.
        if (from == kCapitalSigma && (c == kSmallSigma || c == kFinalSigma)) contains = true;
        if (contains) {
            out.emplace_back();
            utf8::append(out.back(), from);
        }
    }
    return out;
}

namespace {

#if defined(__x86_64__)
// The vector part of contains_ascii_ignoring_case, thirty-two places at a
// time: candidates where both the first and the last byte of the needle
// stand (either case of a letter: OR-ing 0x20 maps only 'A'..'Z' onto
// 'a'..'z' among the bytes that can equal a lower-case letter then), each
// compared whole. Without a match, `rest` is where the rest of the text begins.
__attribute__((target("avx2"))) bool contains_ascii_avx2(const unsigned char* s, std::size_t size,
                                                         std::string_view needle, std::size_t& rest) {
    const std::size_t n = needle.size();
    const auto first = static_cast<unsigned char>(needle[0]), last = static_cast<unsigned char>(needle[n - 1]);
    auto fold = [](unsigned char c) { return static_cast<char>((c >= 'a' && c <= 'z') ? 0x20 : 0); };
    const __m256i first_v = _mm256_set1_epi8(static_cast<char>(first)), first_fold = _mm256_set1_epi8(fold(first));
    const __m256i last_v = _mm256_set1_epi8(static_cast<char>(last)), last_fold = _mm256_set1_epi8(fold(last));
    std::size_t i = 0;
    for (; i + n + 31 <= size; i += 32) {
        __m256i a = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)), first_fold);
        __m256i b = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + n - 1)), last_fold);
        auto mask = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first_v), _mm256_cmpeq_epi8(b, last_v))));
        for (; mask; mask &= mask - 1)
            if (equal_ignoring_case(s + i + static_cast<std::size_t>(__builtin_ctz(mask)), needle)) return true;
    }
    rest = i;
    return false;
}

// Whether `at` answers true for the place of some U+0130 or U+212A that
// starts in the vector part of the text; without one, `rest` is where the
// rest of the text begins.
template <class At>
__attribute__((target("avx2"))) bool any_special_avx2(const unsigned char* s, std::size_t size, At&& at,
                                                      std::size_t& rest) {
    const __m256i c4 = _mm256_set1_epi8(static_cast<char>(0xC4)), b0 = _mm256_set1_epi8(static_cast<char>(0xB0));
    const __m256i e2 = _mm256_set1_epi8(static_cast<char>(0xE2)), x84 = _mm256_set1_epi8(static_cast<char>(0x84));
    const __m256i aa = _mm256_set1_epi8(static_cast<char>(0xAA));
    std::size_t i = 0;
    for (; i + 34 <= size; i += 32) {
        __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 1));
        __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 2));
        __m256i hit = _mm256_or_si256(
            _mm256_and_si256(_mm256_cmpeq_epi8(v0, c4), _mm256_cmpeq_epi8(v1, b0)),
            _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(v0, e2), _mm256_cmpeq_epi8(v1, x84)),
                             _mm256_cmpeq_epi8(v2, aa)));
        for (auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(hit)); mask; mask &= mask - 1)
            if (at(i + static_cast<std::size_t>(__builtin_ctz(mask)))) return true;
    }
    rest = i;
    return false;
}
#endif

// The rest of the answer for an ASCII needle that the raw search did not
// find: a match through U+0130 (lower case "i" and U+0307) or U+212A ("k").
// Every other character outside ASCII lowers to bytes outside ASCII, which
// no ASCII needle holds, so such a match lies within three bytes per needle
// character of one of the two, and only when the needle holds its letter;
// each is looked at through a window of the text lowered that far, every
// byte outside ASCII standing as 0x80.
bool matches_through_special(std::string_view text, std::string_view needle, bool has_i, bool has_k) {
    const std::size_t n = needle.size(), size = text.size();
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    auto dotted_i_at = [&](std::size_t k) { return k + 1 < size && s[k] == 0xC4 && s[k + 1] == 0xB0; };
    auto kelvin_at = [&](std::size_t k) { return k + 2 < size && s[k] == 0xE2 && s[k + 1] == 0x84 && s[k + 2] == 0xAA; };
    static thread_local std::string window;
    auto window_matches = [&](std::size_t p) {
        if (!(s[p] == 0xC4 ? has_i : has_k)) return false;
        std::size_t lo = p > 3 * n ? p - 3 * n : 0;
        while (lo > 0 && utf8::is_continuation(static_cast<char>(s[lo]))) --lo;
        const std::size_t hi = std::min(size, p + 3 + 3 * n);
        window.clear();
        for (std::size_t k = lo; k < hi;) {
            if (s[k] < 0x80) {
                window += static_cast<char>(lower_ascii(s[k]));
                ++k;
            } else if (dotted_i_at(k)) {
                window += "i\x80";
                k += 2;
            } else if (kelvin_at(k)) {
                window += 'k';
                k += 3;
            } else {
                window += '\x80';
                ++k;
            }
        }
        return window.find(needle) != std::string::npos;
    };
    std::size_t i = 0;
#if defined(__x86_64__)
    if (cpu::has_avx2() && any_special_avx2(s, size, window_matches, i)) return true;
#endif
    for (; i < size; ++i)
        if ((dotted_i_at(i) || kelvin_at(i)) && window_matches(i)) return true;
    return false;
}

}  // namespace

bool contains_ascii_ignoring_case(std::string_view text, std::string_view needle) {
    const std::size_t n = needle.size(), size = text.size();
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    if (n == 0) return true;
    std::size_t i = 0;
#if defined(__x86_64__)
    if (cpu::has_avx2() && contains_ascii_avx2(s, size, needle, i)) return true;
#endif
    for (; i + n <= size; ++i)
        if (lower_ascii(s[i]) == static_cast<unsigned char>(needle[0]) && equal_ignoring_case(s + i, needle)) return true;
    return false;
}

bool contains_any(std::string_view text, const std::vector<std::string>& forms) {
    const std::size_t size = text.size();
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    auto whole_at = [&](std::size_t at) {
        for (const auto& f : forms)
            if (at + f.size() <= size && std::memcmp(s + at, f.data(), f.size()) == 0) return true;
        return false;
    };
    std::size_t i = 0;
#if defined(__SSE2__)
    // Candidates where the first two bytes of a form stand, sixteen places
    // at a time; a candidate is then compared whole.
    constexpr std::size_t kMaxForms = 8;
    if (forms.size() <= kMaxForms) {
        __m128i b0[kMaxForms], b1[kMaxForms];
        for (std::size_t k = 0; k < forms.size(); ++k) {
            b0[k] = _mm_set1_epi8(forms[k][0]);
            b1[k] = _mm_set1_epi8(forms[k][1]);
        }
        for (; i + 17 <= size; i += 16) {
            __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 1));
            __m128i hit = _mm_setzero_si128();
            for (std::size_t k = 0; k < forms.size(); ++k)
                hit = _mm_or_si128(hit, _mm_and_si128(_mm_cmpeq_epi8(v0, b0[k]), _mm_cmpeq_epi8(v1, b1[k])));
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
            while (mask) {
                unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
                if (whole_at(i + bit)) return true;
                mask &= mask - 1;
            }
        }
    }
#endif
    for (; i < size; ++i)
        if (whole_at(i)) return true;
    return false;
}

Matcher Matcher::all() { return Matcher(); }

Matcher Matcher::containing(std::string needle) {
    Matcher m;
    if (needle.empty()) return m;
    m.needle_ = std::move(needle);
    bool ascii = std::all_of(m.needle_.begin(), m.needle_.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        m.kind_ = Kind::Ascii;
        m.has_i_ = m.needle_.find('i') != std::string::npos;
        m.has_k_ = m.needle_.find('k') != std::string::npos;
        return m;
    }
    // The character of the needle with the fewest pre-images, outside ASCII
    // (whose letters stand in nearly every text).
    m.kind_ = Kind::Other;
    bool chosen = false;
    for (std::size_t i = 0; i < m.needle_.size();) {
        utf8::Decoded d = utf8::decode(m.needle_, i);
        if (d.len == 0) break;  // a lowered query is well-formed; be safe all the same
        i += d.len;
        if (d.cp < 0x80) continue;
        std::vector<std::string> forms = lower_case_preimages(d.cp);
        if (!chosen || forms.size() < m.prefilter_.size()) {
            m.prefilter_ = std::move(forms);
            chosen = true;
        }
    }
    // Every form is at least two bytes long (none is ASCII), as contains_any
    // needs; without a pre-filter every text takes the exact path.
    auto short_form = [](const std::string& f) { return f.size() < 2; };
    if (std::any_of(m.prefilter_.begin(), m.prefilter_.end(), short_form)) m.prefilter_.clear();
    return m;
}

bool Matcher::matches_exactly(std::string_view text) const {
    if (kind_ == Kind::All) return true;
    static thread_local std::string lowered;
    text::to_lower_into(text, lowered);
    return lowered.find(needle_) != std::string::npos;
}

bool Matcher::matches(std::string_view text) const {
    switch (kind_) {
        case Kind::All:
            return true;
        case Kind::Ascii: {
            // A raw match is a match: ASCII lowers alone, one byte to one.
            // Without one, only U+0130 or U+212A could make a match.
            if (contains_ascii_ignoring_case(text, needle_)) return true;
            return (has_i_ || has_k_) && matches_through_special(text, needle_, has_i_, has_k_);
        }
        case Kind::Other:
            if (!prefilter_.empty() && !contains_any(text, prefilter_)) return false;
            return matches_exactly(text);
    }
    return false;
}

}  // namespace vd::scan
