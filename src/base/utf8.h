// UTF-8: the one decoder, encoder and validity check of the back end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vd::utf8 {

// The code point of the well-formed sequence that starts at s[i], with its
// length; `len` is 0 when the bytes there are not well-formed UTF-8
// (overlong forms, surrogates and values beyond U+10FFFF included).
struct Decoded {
    char32_t cp;
    std::size_t len;
};
Decoded decode(std::string_view s, std::size_t i);

// Appends the UTF-8 form of a Unicode scalar value.
void append(std::string& out, char32_t cp);

inline bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Whether the whole text is well-formed UTF-8. Vectorised where the
// processor allows; every byte is checked.
bool valid(std::string_view s);
// The same check one character at a time (the reference for tests).
bool valid_scalar(std::string_view s);

}  // namespace vd::utf8
