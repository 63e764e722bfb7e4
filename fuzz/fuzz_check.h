// Shared checks of the fuzz targets: every failure must be one of the known
// descriptions, and reader failures must carry a position inside the text.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.h"

namespace fuzz {

// Prints the finding and aborts, so the fuzzer records the input as a crash; the detail sits
// between brackets so leading or trailing spaces stay visible.
[[noreturn]] inline void die(std::string_view what, std::string_view detail) {
    std::fprintf(stderr, "FINDING: %.*s: [%.*s]\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// substr clamps to the length of s, so a prefix longer than s compares unequal and gives false.
inline bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
inline bool ends_with(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// Empty text is no number, so a position such as "line  column 3" is refused.
inline bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// "{found}" in the reader's words; numbers must read back as themselves.
inline bool is_found(std::string_view f) {
    if (f == "null" || f == "boolean `true`" || f == "boolean `false`" || f == "sequence" || f == "map") return true;
    // The length check needs both quotes: 9 bytes for the shortest, string "" ; the bare text
    // string " (8 bytes) ends in a quote but is refused.
    if (starts_with(f, "string \"") && ends_with(f, "\"") && f.size() >= 9) return true;
    auto number = [&](std::string_view prefix, vd::json::Value::Kind kind1, vd::json::Value::Kind kind2) {
        // Strips the prefix and the closing backtick, then reads the rest with the JSON reader;
        // integer `-3` leaves -3, which must read as a negative integer.
        if (!starts_with(f, prefix) || !ends_with(f, "`") || f.size() <= prefix.size() + 1) return false;
        std::string_view n = f.substr(prefix.size(), f.size() - prefix.size() - 1);
        auto v = vd::json::parse(n);
        // A malformed number is a finding in itself, not just an unknown description, so this
        // aborts instead of returning false.
        if (!v || (v->kind() != kind1 && v->kind() != kind2)) die("number in a description does not read back", f);
        if (vd::json::describe(*v) != f) die("number in a description is not in its shortest form", f);
        return true;
    };
    using K = vd::json::Value::Kind;
    return number("integer `", K::UInt, K::NegInt) || number("floating point `", K::Float, K::Float);
}

inline bool is_wanted(std::string_view w) {
    for (std::string_view known : {"struct VaultManifest", "struct CountryStats", "struct CountryMetadata",
                                   "struct Topic", "struct TopicCountryRelation", "struct TopicsManifest", "a string",
                                   "u64", "a boolean", "a sequence", "a map"})
        if (w == known) return true;
    return false;
}

// "invalid type: {found}, expected {wanted}" and "invalid value: integer `-n`, expected u64".
inline bool is_kind_error(std::string_view d) {
    // Only negative integers take this form; substr(15) drops "invalid value: ", so "invalid
    // value: integer `-5`, expected u64" leaves integer `-5` to check.
    if (starts_with(d, "invalid value: integer `-")) {
        return ends_with(d, ", expected u64") &&
               is_found(d.substr(15, d.size() - 15 - std::string_view(", expected u64").size()));
    }
    if (!starts_with(d, "invalid type: ")) return false;
    d.remove_prefix(14);
    // The last ", expected " splits the halves, since a quoted string in the found part may itself
    // hold that text.
    auto at = d.rfind(", expected ");
    if (at == std::string_view::npos) return false;
    return is_found(d.substr(0, at)) && is_wanted(d.substr(at + 11));
}

inline bool is_reader_description(std::string_view d) {
    static constexpr std::string_view kSyntax[] = {
        "EOF while parsing a list", "EOF while parsing an object", "EOF while parsing a string",
        "EOF while parsing a value", "expected `:`", "expected `,` or `]`", "expected `,` or `}`", "expected ident",
        "expected value", "expected `\"`", "invalid escape", "invalid number", "number out of range",
        "invalid unicode code point", "control character (\\u0000-\\u001F) found while parsing a string",
        "key must be a string", "lone leading surrogate in hex escape", "trailing comma", "trailing characters",
        "unexpected end of hex escape", "recursion limit exceeded"};
    // Syntax failures must match one of these exactly.
    for (auto s : kSyntax)
        if (d == s) return true;
    static constexpr std::string_view kKeys[] = {"version", "created", "countries", "noteCount", "lastUpdated",
                                                 "tags", "id", "title", "summary", "color", "pinned", "created_at",
                                                 "updated_at", "topics", "relations", "topic_id", "country_slug",
                                                 "note_count", "last_updated", "slug", "name", "iso2", "iso3",
                                                 "region", "subregion"};
    // Missing and duplicate field failures are accepted only for these field names.
    for (auto k : kKeys) {
        if (d == "missing field `" + std::string(k) + "`") return true;
        if (d == "duplicate field `" + std::string(k) + "`") return true;
    }
    if (starts_with(d, "invalid length ")) {
        static constexpr std::string_view kLengths[] = {
            "struct VaultManifest with 3 elements", "struct CountryStats with 3 elements",
            "struct TopicsManifest with 3 elements", "struct TopicCountryRelation with 4 elements",
            "struct Topic with 7 elements", "struct CountryMetadata with 7 elements"};
        auto at = d.find(", expected ");
        // The text between "invalid length " (15 bytes) and ", expected " must be a count in
        // digits, and the rest one of the record sizes, as in "invalid length 2, expected struct
        // Topic with 7 elements".
        if (at == std::string_view::npos || !all_digits(d.substr(15, at - 15))) return false;
        for (auto l : kLengths)
            if (d.substr(at + 11) == l) return true;
        return false;
    }
    // Anything else must be a type or value failure.
    return is_kind_error(d);
}

// A reader failure: "<description> at line L column C", the place inside `text`.
inline void check_reader_error(std::string_view text, const std::string& error) {
    // The position is searched from the end, so a description that holds " at line " still splits
    // at the real position.
    auto at = error.rfind(" at line ");
    if (at == std::string::npos) die("reader failure without a position", error);
    std::string_view description(error.data(), at);
    std::string_view place(error.data() + at + 9, error.size() - at - 9);
    auto col = place.find(" column ");
    if (col == std::string_view::npos) die("reader failure without a column", error);
    std::string_view line_text = place.substr(0, col), column_text = place.substr(col + 8);
    if (!all_digits(line_text) || !all_digits(column_text)) die("position is not two numbers", error);
    if (!is_reader_description(description)) die("unknown reader description", error);

    // Twelve digits at most keeps stoull far inside its range, where it would throw instead of
    // letting this report the finding.
    if (line_text.size() > 12 || column_text.size() > 12) die("position outside the text", error);
    std::size_t line = std::stoull(std::string(line_text)), column = std::stoull(std::string(column_text));
    // The length of line `line`, in bytes.
    std::size_t at_line = 1, length = 0;
    for (char c : text) {
        if (c == '\n') {
            if (at_line == line) break;
            ++at_line;
            length = 0;
        } else {
            ++length;
        }
    }
    if (line < 1 || at_line != line || column > length) die("position outside the text", error);
}

}  // namespace fuzz
