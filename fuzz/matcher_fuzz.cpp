// The search matcher against its meaning: for random texts and needles,
// "the lower case of the text contains the lower case of the query" must
// come out as ICU's lower-casing followed by a find. Also the vectorised
// UTF-8 check against the one-character-at-a-time one, on the raw input.
// Input: one byte giving the query's length, the query, then the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "base/utf8.h"
#include "fuzz_check.h"
#include "scan/matcher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (vd::utf8::valid(input) != vd::utf8::valid_scalar(input)) fuzz::die("utf8::valid disagrees", input);
    if (input.empty()) return 0;
    std::size_t query_len = static_cast<unsigned char>(input[0]) % 16;
    input.remove_prefix(1);
    if (query_len > input.size()) query_len = input.size();
    std::string query(input.substr(0, query_len));
    std::string text(input.substr(query_len));
    // Both arrive as UTF-8 text (a query from JSON, a note that was checked).
    if (!vd::utf8::valid(query) || !vd::utf8::valid(text)) return 0;

    bool expected = vd::text::to_lower_icu(text).find(vd::text::to_lower_icu(query)) != std::string::npos;
    vd::scan::Matcher m = vd::scan::Matcher::containing(vd::text::to_lower(query));
    if (m.matches(text) != expected) fuzz::die(expected ? "matcher missed a match" : "matcher found no match", query + " | " + text);
    return 0;
}
