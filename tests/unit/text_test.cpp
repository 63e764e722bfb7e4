// Lower-casing for search and White_Space trimming.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"

namespace {

using vd::text::to_lower;
using vd::text::to_lower_icu;

TEST(VaultText, LowerCaseIsFullMappingWithFinalSigma) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"BERLIN", "berlin"},
        {"Visit to Berlin", "visit to berlin"},
        {"STRASSE", "strasse"},
        {"STRAẞE", "straße"},                  // capital sharp s maps to ß, never to ss
        {"ΟΔΟΣ", "οδος"},                      // final sigma
        {"ΟΔΟΣ ΣΑ", "οδος σα"},
        {"AΣ", "aς"},                          // the cased letter before it may be ASCII
        {"A.Σ", "a.ς"},                        // "." is case-ignorable: still final
        {"Σ.A", "σ.a"},                        // followed (through ".") by a cased letter
        {"1Σ", "1σ"},                          // a digit is not cased: not final
        {"İstanbul", "i\u0307stanbul"},        // one character becomes two
        {"ǅ", "ǆ"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_lower(c.in), c.out) << c.in;
        EXPECT_EQ(to_lower_icu(c.in), c.out) << c.in;
    }
}

TEST(VaultText, ShortcutsMatchWholeTextMapping) {
    // Random texts mixing ASCII (letters, the case-ignorable ' . : ^ `, and
    // breaking characters) with sigma, combining marks and other scripts.
    const std::vector<std::string> pieces = {"A", "z", "Q", "'", ".", ":", "^", "`", " ", "\n", "1", ",", "-",
                                             "Σ", "σ", "\u0301", "É", "ß", "İ", "Ω", "日", "\u00ad", "ǅ", "Ǳ", "𐐀", "\xff"};
    std::mt19937 rng(12345);
    for (int round = 0; round < 20000; ++round) {
        std::string s;
        int len = static_cast<int>(rng() % 12);
        for (int i = 0; i < len; ++i) s += pieces[rng() % pieces.size()];
        ASSERT_EQ(to_lower(s), to_lower_icu(s)) << s;
    }
}

TEST(VaultText, EveryBmpCodePointLowersAsIcuDoesInContext) {
    auto utf8 = [](char32_t cp) {
        std::string s;
        vd::utf8::append(s, cp);
        return s;
    };
    for (char32_t cp = 1; cp < 0x10000; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        for (const std::string& s : {utf8(cp), "A" + utf8(cp), "Σ" + utf8(cp) + "b ", "Ab." + utf8(cp) + "Σ"})
            ASSERT_EQ(to_lower(s), to_lower_icu(s)) << std::hex << static_cast<unsigned>(cp);
    }
}

TEST(VaultText, TrimWhiteSpace) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"  a b  ", "a b"},
        {"\t\n\v\f\r a\r\n", "a"},
        {"\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000\u0085x\u3000", "x"},
        {"\u200bx\u200b", "\u200bx\u200b"},  // zero-width space is not White_Space
        {"é ", "é"},
        {" ", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(vd::text::trim_white_space(c.in), c.out) << c.in;
}

}  // namespace
