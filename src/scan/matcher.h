// The matchers of the scans: `all` and lower-cased containment. Containment
// answers whether the Unicode default lower-case mapping of a text contains
// the needle (a lower-cased query), as text::to_lower followed by a find
// would, while lower-casing as little as it can:
// - an ASCII needle is searched in the raw bytes, ASCII case ignored. Only
//   two characters outside ASCII have a lower case that holds ASCII (U+0130
//   and U+212A; a unit test holds ICU to this): texts holding one of them,
//   and only when the raw search finds nothing and the needle holds their
//   letter ("i" or "k"), are looked at again around each of them, lowered
//   there alone;
// - any other needle is first looked for through one of its characters: a
//   text holding none of the characters whose lower case contains it cannot
//   match; the others take the exact path.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vd::scan {

class Matcher {
public:
    // The matcher of every text.
    static Matcher all();
    // `needle` is already lower-cased.
    static Matcher containing(std::string needle);

    bool matches(std::string_view text) const;

    // The exact path, for checks: lower-case the text whole, then find.
    bool matches_exactly(std::string_view text) const;

private:
    enum class Kind { All, Ascii, Other };
    Kind kind_ = Kind::All;
    std::string needle_;
    // Kind::Ascii: whether the needle holds "i" or "k", the letters that
    // U+0130 and U+212A lower to.
    bool has_i_ = false, has_k_ = false;
    // Kind::Other: the UTF-8 forms of every character whose lower case
    // contains the chosen character of the needle.
    std::vector<std::string> prefilter_;
};

// Lower-level pieces, exposed for their tests.
// Whether `text` contains `needle` (lower-case ASCII) with ASCII case ignored.
bool contains_ascii_ignoring_case(std::string_view text, std::string_view needle);
// Whether `text` contains any of `forms` (each at least two bytes long).
bool contains_any(std::string_view text, const std::vector<std::string>& forms);
// The characters whose lower case (alone, or for capital sigma in any
// context) contains the code point `c`, as UTF-8.
std::vector<std::string> lower_case_preimages(char32_t c);

}  // namespace vd::scan
