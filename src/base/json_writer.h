// The one JSON writer, in the reply form and the file form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vd::json {

// The writer. Compact is the reply form (no white space between tokens);
// pretty is the file form (two-space indent, LF, "{}"/"[]" for empty
// containers, no final line break).
class Writer {
public:
    enum class Style { Compact, Pretty };
    explicit Writer(Style style = Style::Compact) : style_(style) {}

    Writer& begin_object();
    Writer& end_object();
    Writer& begin_array();
    Writer& end_array();
    Writer& key(std::string_view k);
    Writer& string(std::string_view s);
    Writer& optional_string(const std::optional<std::string>& s);  // null when absent
    Writer& uint(std::uint64_t n);
    Writer& boolean(bool b);
    Writer& null();
    Writer& string_list(const std::vector<std::string>& list);
    Writer& string_list(std::span<const std::string_view> list);

    const std::string& text() const& { return out_; }
    std::string text() && { return std::move(out_); }

private:
    void before_value();
    Writer& open(char bracket);
    Writer& close(char bracket);
    void newline_indent(std::size_t depth);

    Style style_;
    std::string out_;
    // One entry per open container: whether it has members yet.
    std::vector<bool> open_;
    bool after_key_ = false;
};

// Appends `s` as a JSON string literal.
void write_quoted(std::string& out, std::string_view s);
std::string quoted(std::string_view s);

}  // namespace vd::json
