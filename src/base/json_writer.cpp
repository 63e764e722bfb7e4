/*
 * Emits JSON text into one growing string. write_quoted escapes string literals, and Writer keeps
 * a stack of has-members flags, one per open container, so that before_value can decide where
 * commas and indentation go and can put nothing between a key and its value.
 */
#include "base/json_writer.h"

#include <array>
#include <charconv>

namespace vd::json {

void write_quoted(std::string& out, std::string_view s) {
    static const char* hex = "0123456789abcdef";
    // Room for the text as it is and its quotes: a long value (a large
    // note's text) is then copied once, not again each time `out` grows.
    out.reserve(out.size() + s.size() + 2);
    out += '"';
    // run marks the first byte not yet copied; plain bytes are skipped and then copied in one
    // append when an escape or the end comes.
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
        }
    }
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

std::string quoted(std::string_view s) {
    std::string out;
    write_quoted(out, s);
    return out;
}

void Writer::newline_indent(std::size_t depth) {
    out_ += '\n';
    out_.append(depth * 2, ' ');
}

void Writer::before_value() {
    // A value follows its key's colon directly; clearing the flag lets the next member get its
    // comma.
    if (after_key_) { after_key_ = false; return; }
    // A top-level value takes no comma or indent.
    if (open_.empty()) return;
    if (open_.back()) out_ += ',';
    open_.back() = true;
    // The indent is two spaces per open container, so a member of the top-level object gets two.
    if (style_ == Style::Pretty) newline_indent(open_.size());
}

Writer& Writer::open(char bracket) {
    before_value();
    out_ += bracket;
    // The new container starts with no members.
    open_.push_back(false);
    return *this;
}

// In the file form a container with members closes on a line of its own; an
// empty one closes right after its opening bracket ("{}", "[]").
Writer& Writer::close(char bracket) {
    // Needs a matching open container on the stack; the flag is read before the pop.
    bool had = open_.back();
    open_.pop_back();
    // The closing bracket goes at the parent's depth.
    if (had && style_ == Style::Pretty) newline_indent(open_.size());
    out_ += bracket;
    return *this;
}

Writer& Writer::begin_object() { return open('{'); }
Writer& Writer::end_object() { return close('}'); }
Writer& Writer::begin_array() { return open('['); }
Writer& Writer::end_array() { return close(']'); }

Writer& Writer::key(std::string_view k) {
    before_value();
    write_quoted(out_, k);
    out_ += style_ == Style::Pretty ? ": " : ":";
    after_key_ = true;
    return *this;
}

Writer& Writer::string(std::string_view s) { before_value(); write_quoted(out_, s); return *this; }
Writer& Writer::optional_string(const std::optional<std::string>& s) { return s ? string(*s) : null(); }
Writer& Writer::uint(std::uint64_t n) {
    before_value();
    // Twenty-four bytes hold any uint64, which has at most twenty digits.
    std::array<char, 24> buf{};
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), n);
    out_.append(buf.data(), res.ptr);
    return *this;
}
Writer& Writer::boolean(bool b) { before_value(); out_ += b ? "true" : "false"; return *this; }
Writer& Writer::null() { before_value(); out_ += "null"; return *this; }
Writer& Writer::string_list(const std::vector<std::string>& list) {
    begin_array();
    for (const auto& s : list) string(s);
    return end_array();
}

Writer& Writer::string_list(std::span<const std::string_view> list) {
    begin_array();
    for (std::string_view s : list) string(s);
    return end_array();
}

}  // namespace vd::json
