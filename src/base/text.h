// Unicode text helpers of the note commands: White_Space trimming and the
// default lower-case conversion used by search. The character classes come
// from ICU, so they follow its Unicode version rather than a table of ours.
#pragma once

#include <string>
#include <string_view>

namespace vd::text {

// Whether the code point has the Unicode White_Space property.
bool is_white_space(char32_t c);

// `s` without White_Space characters at either end (`s` must be UTF-8).
std::string_view trim_white_space(std::string_view s);

// The Unicode default lower-case conversion of the whole text (root locale):
// full case mapping (one character may become several) with the final-sigma
// rule. ASCII is lowered by arithmetic and other BMP characters from a table
// of ICU's own single-character mappings; a stretch around a capital sigma
// (the one mapping that depends on its neighbours) or anything else goes to
// ICU whole. The result is always that of ICU's mapping of the whole text.
std::string to_lower(std::string_view s);
// The same conversion, into `out` (its old content is replaced), so a caller
// looping over many texts can keep one buffer.
void to_lower_into(std::string_view s, std::string& out);

// ICU's mapping of the whole text, without the ASCII shortcut (for checks).
std::string to_lower_icu(std::string_view s);

}  // namespace vd::text
