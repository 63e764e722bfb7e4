/*
 * A JSON reader that works directly on a text buffer, with a byte position pos_ and a nesting
 * depth depth_ as its only moving state. It offers two ways to read a value at the current
 * position: building a Value tree (read_value, parse), or typed reads (strings, u64, booleans,
 * string lists, records) that check the kind while they consume the value. Arrays and objects are
 * walked by asking array_next or object_next before each item, then closing with close_array or
 * close_object. open and enter count depth against kMaxDepth, and leave gives it back. Errors
 * carry a line and column worked out from pos_, so each failure path first places pos_ where the
 * report should point.
 */
#include "base/json_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/json_errors.h"
#include "base/utf8.h"

namespace vd::json {

namespace {

// Only the four whitespace bytes JSON allows; any other byte, including a form feed, ends the
// skip.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// For a decimal number that does not fit a double: whether it is too large
// (rather than too small). The sign of the exponent alone does not tell, as in
// 1000...000e-10; the place of the first significant digit together with the
// exponent does.
bool too_large(std::string_view num) {
    // Only reached for text that parse_number has already accepted, so the digits, point and
    // exponent follow the JSON grammar.
    std::size_t i = num[0] == '-' ? 1 : 0;
    std::int64_t place = 0;  // the value is 0.d... times 10^(place + exponent)
    bool significant = false;
    for (; i < num.size() && num[i] >= '0' && num[i] <= '9'; ++i) {
        // The place counts integer digits from the first non-zero one on: "1000e-10" gives place
        // 4.
        if (num[i] != '0') significant = true;
        if (significant) ++place;
    }
    if (i < num.size() && num[i] == '.') {
        for (++i; i < num.size() && num[i] >= '0' && num[i] <= '9'; ++i) {
            // Before the first significant digit, each leading fraction zero lowers the place;
            // after it, fraction digits do not change the magnitude. "0.0001e400" gives place -3.
            if (significant) continue;
            if (num[i] != '0') significant = true;
            else --place;
        }
    }
    std::int64_t exponent = 0;
    if (i < num.size()) {  // 'e' or 'E'
        bool negative = num[++i] == '-';
        if (num[i] == '+' || num[i] == '-') ++i;
        // The exponent is capped at a billion, so a very long run of exponent digits cannot
        // overflow int64 and the comparison below still comes out right.
        for (; i < num.size(); ++i) exponent = std::min<std::int64_t>(exponent * 10 + (num[i] - '0'), 1'000'000'000);
        if (negative) exponent = -exponent;
    }
    // Positive means the magnitude is at least one. "0.0001e400" gives -3 + 400 > 0, so too large.
    // "1000e-10" gives 4 - 10 = -6, so too small.
    return significant && place + exponent > 0;
}

}  // namespace

Error Reader::error(std::string_view desc) const {
    std::size_t line = 1, column = 0;
    std::size_t end = std::min(pos_, text_.size());
    for (std::size_t i = 0; i < end; ++i) {
        if (text_[i] == '\n') { ++line; column = 0; } else { ++column; }
    }
    std::string s(desc);
    s += " at line " + std::to_string(line) + " column " + std::to_string(column);
    return Error{std::move(s)};
}

// The peeked byte is not yet consumed, so a copy is moved one byte on to make the report point at
// that byte. At the end of the text the copy stays at the end.
Error Reader::error_at_peek(std::string_view desc) const {
    Reader shifted = *this;
    shifted.pos_ = std::min(pos_ + 1, text_.size());
    return shifted.error(desc);
}

// Leaves pos_ on the first non-space byte without consuming it; nullopt means only whitespace was
// left.
std::optional<char> Reader::skip_space_and_peek() {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
    if (pos_ >= text_.size()) return std::nullopt;
    return text_[pos_];
}

Result<void> Reader::enter() {
    // depth_ is raised before the check and is not lowered when the check fails.
    if (++depth_ > kMaxDepth) return error_at_peek("recursion limit exceeded");
    return {};
}

// The caller has already consumed the first letter of null, true or false. A wrong byte is
// consumed before the error, so the column points at it.
Result<void> Reader::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        if (pos_ >= text_.size()) return error("EOF while parsing a value");
        char c = text_[pos_++];
        if (c != expected) return error("expected ident");
    }
    return {};
}

// Bytes that end a plain run inside a string: the quote, the backslash,
// control characters and everything beyond ASCII (checked as UTF-8).
// The eight-byte scan of strings reads bytes in little-endian order.
static_assert(std::endian::native == std::endian::little);

// Built at compile time; it is used for the tail of a string that is too short for the eight-byte
// scan.
constexpr std::array<bool, 256> kStringStop = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = c == '"' || c == '\\' || c < 0x20 || c >= 0x80;
    return t;
}();

// Called after the opening quote; leaves the reader after the closing one.
Result<void> Reader::parse_string_body(std::string& out) {
    out.clear();
    const char* data = text_.data();
    const std::size_t size = text_.size();
    for (;;) {
        std::size_t start = pos_;
        // Eight bytes at a time; the lowest flagged byte is the first special
        // one (the borrow of the zero test only spills into higher bytes).
        std::size_t p = pos_;
        for (;;) {
            // With fewer than eight bytes left, the table is checked one byte at a time.
            if (p + 8 > size) {
                while (p < size && !kStringStop[static_cast<unsigned char>(data[p])]) ++p;
                break;
            }
            std::uint64_t w;
            std::memcpy(&w, data + p, 8);
            constexpr std::uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
            // This sets the high bit of each zero byte of v. A borrow can also flag bytes above a
            // real zero, but never below one, so only the lowest flag can be trusted.
            auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & high; };
            // XOR with a repeated quote or backslash turns those bytes into zeros. The third term
            // flags bytes below 0x20 that have the high bit clear. The last term flags every byte
            // from 0x80 up.
            std::uint64_t special = has_zero(w ^ (ones * '"')) | has_zero(w ^ (ones * '\\')) |
                                    ((w - ones * 0x20) & ~w & high) | (w & high);
            if (special) {
                // The lowest set bit gives the byte index: a quote as the third byte sets bit 23,
                // and 23 / 8 gives 2.
                p += static_cast<std::size_t>(__builtin_ctzll(special)) / 8;
                break;
            }
            p += 8;
        }
        pos_ = p;
        // The whole plain run is appended in one step before the stopping byte is looked at.
        out.append(data + start, pos_ - start);
        if (pos_ >= size) return error("EOF while parsing a string");
        unsigned char c = static_cast<unsigned char>(data[pos_]);
        if (c == '"') { ++pos_; return {}; }
        if (c >= 0x80) {
            // A byte beyond ASCII starts a sequence that utf8::decode must accept; a length of 0
            // means invalid UTF-8. Before that error, pos_ steps over the bad byte so the column
            // points at it.
            std::size_t n = utf8::decode(text_, pos_).len;
            if (n == 0) { ++pos_; return error("invalid unicode code point"); }
            out.append(text_.data() + pos_, n);
            pos_ += n;
            continue;
        }
        if (c < 0x20) {
            // Raw control bytes must be escaped inside a string; the byte is consumed first so the
            // report points at it.
            ++pos_;
            return error("control character (\\u0000-\\u001F) found while parsing a string");
        }
        // An escape.
        ++pos_;
        if (pos_ >= text_.size()) return error("EOF while parsing a string");
        char e = text_[pos_++];
        switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                auto hex4 = [&]() -> Result<std::uint32_t> {
                    // With fewer than four bytes left, pos_ moves to the end so the EOF report
                    // points at the end of the text.
                    if (pos_ + 4 > text_.size()) {
                        pos_ = text_.size();
                        return error("EOF while parsing a string");
                    }
                    std::uint32_t n = 0;
                    for (int k = 0; k < 4; ++k) {
                        char h = text_[pos_++];
                        n <<= 4;
                        if (h >= '0' && h <= '9') n |= h - '0';
                        else if (h >= 'a' && h <= 'f') n |= h - 'a' + 10;
                        else if (h >= 'A' && h <= 'F') n |= h - 'A' + 10;
                        else return error("invalid escape");
                    }
                    return n;
                };
                std::uint32_t n1 = TRY(hex4());
                if (n1 >= 0xDC00 && n1 <= 0xDFFF) return error("lone leading surrogate in hex escape");
                if (n1 >= 0xD800 && n1 <= 0xDBFF) {
                    if (pos_ >= text_.size()) return error("EOF while parsing a string");
                    if (text_[pos_] != '\\') return error("unexpected end of hex escape");
                    ++pos_;
                    if (pos_ >= text_.size()) return error("EOF while parsing a string");
                    if (text_[pos_] != 'u') return error("unexpected end of hex escape");
                    ++pos_;
                    std::uint32_t n2 = TRY(hex4());
                    if (n2 < 0xDC00 || n2 > 0xDFFF) return error("lone leading surrogate in hex escape");
                    n1 = (((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
                }
                utf8::append(out, n1);
                break;
            }
            default: return error("invalid escape");
        }
    }
}

// Builds the Value from whichever field the kind marks as filled.
Value Reader::Number::value() const {
    switch (kind) {
        case Value::Kind::UInt: return Value::uint(uint);
        case Value::Kind::NegInt: return Value::neg_int(neg_int);
        default: return Value::number(real);
    }
}

// Called at the first byte of a number ('-' or a digit). Integers that fit
// stay integers (u64, or i64 when negative); everything else is a double.
Result<Reader::Number> Reader::parse_number() {
    // Grammar: an optional '-', then a lone '0' or a run of digits, an optional fraction and an
    // optional exponent; each part needs one digit or more.
    std::size_t start = pos_;
    bool negative = false;
    if (text_[pos_] == '-') { negative = true; ++pos_; }
    auto digit_at = [&](std::size_t i) { return i < text_.size() && text_[i] >= '0' && text_[i] <= '9'; };
    // One digit or more: the integer part, the fraction, the exponent.
    auto digits = [&]() -> Result<void> {
        // When no digit is found, the error says EOF at the end of the text. Otherwise the
        // offending byte is consumed so the report points at it.
        if (!digit_at(pos_)) {
            if (pos_ >= text_.size()) return error("EOF while parsing a value");
            ++pos_;
            return error("invalid number");
        }
        while (digit_at(pos_)) ++pos_;
        return {};
    };
    // A leading zero cannot be followed by a digit: "01" is refused at the '1'.
    if (pos_ < text_.size() && text_[pos_] == '0') {
        ++pos_;
        if (digit_at(pos_)) return error_at_peek("invalid number");
    } else {
        TRY(digits());
    }
    bool is_float = false;
    if (pos_ < text_.size() && text_[pos_] == '.') {
        ++pos_;
        TRY(digits());
        is_float = true;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        TRY(digits());
        is_float = true;
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    if (!is_float) {
        std::uint64_t mag = 0;
        // The magnitude is read without its sign. A value above u64 range fails here and is read
        // as a double below.
        auto res = std::from_chars(first + (negative ? 1 : 0), last, mag);
        if (res.ec == std::errc()) {
            if (!negative) return Number{Value::Kind::UInt, mag};
            // -0 is not an integer for us: like any negative zero it is a double.
            if (mag != 0 && mag <= (std::uint64_t(1) << 63))
                return Number{Value::Kind::NegInt, 0,
                              mag == (std::uint64_t(1) << 63) ? INT64_MIN : -static_cast<std::int64_t>(mag)};
        }
    }
    double d = 0;
    // This time the sign is read by from_chars itself, so a negative value comes back negative.
    auto res = std::from_chars(first, last, d);
    // from_chars reports result_out_of_range both for overflow and for underflow, so too_large
    // decides which one happened.
    if (res.ec == std::errc::result_out_of_range) {
        // Tiny magnitudes round to zero; huge ones are out of range.
        if (too_large(std::string_view(first, last - first))) return error("number out of range");
        d = negative ? -0.0 : 0.0;
    } else if (res.ec != std::errc() || std::isinf(d)) {
        return error("number out of range");
    }
    return Number{Value::Kind::Float, 0, 0, d};
}

// Reads the value found where another kind was wanted, only so it can be named in the message.
// null, true, false, strings and numbers are consumed. Brackets are named without moving pos_.
// When the found value is itself malformed, its own parse error is returned instead.
Error Reader::invalid_type(std::string_view wanted) {
    auto c = peek();
    if (!c) return error_at_peek("EOF while parsing a value");
    std::string found;
    switch (*c) {
        case 'n': {
            ++pos_;
            if (auto r = parse_ident("ull"); !r) return std::move(r).release_error();
            found = "null";
            break;
        }
        case 't':
        case 'f': {
            ++pos_;
            bool t = *c == 't';
            if (auto r = parse_ident(t ? "rue" : "alse"); !r) return std::move(r).release_error();
            found = t ? "boolean `true`" : "boolean `false`";
            break;
        }
        case '"': {
            ++pos_;
            std::string text;
            if (auto r = parse_string_body(text); !r) return std::move(r).release_error();
            found = describe_string(text);
            break;
        }
        case '[': found = "sequence"; break;
        case '{': found = "map"; break;
        default:
            if (*c == '-' || (*c >= '0' && *c <= '9')) {
                auto n = parse_number();
                if (!n) return std::move(n).release_error();
                found = describe(n->value());
            } else {
                return error_at_peek("expected value");
            }
    }
    return error(invalid_type_text(found, wanted));
}

Result<void> Reader::read_string_into(std::string& out, std::string_view what) {
    if (peek() == '"') {
        ++pos_;
        return parse_string_body(out);
    }
    return invalid_type(what);
}

// `what` is used only in the error for a value that is not a string.
Result<std::string> Reader::read_string(std::string_view what) {
    std::string out;
    TRY(read_string_into(out, what));
    return out;
}

Result<void> Reader::read_optional_string_into(std::optional<std::string>& out) {
    if (peek() == 'n') {
        ++pos_;
        TRY(parse_ident("ull"));
        out.reset();
        return {};
    }
    // An optional that already holds a string keeps that string, so its buffer is reused.
    if (!out) out.emplace();
    return read_string_into(*out);
}

// A negative integer is the right kind in the wrong range and gets "invalid value": "-5" gives
// "invalid value: integer `-5`, expected u64". A float, including a number above u64 range, gets
// "invalid type".
Result<std::uint64_t> Reader::read_u64() {
    auto c = peek();
    if (c && (*c == '-' || (*c >= '0' && *c <= '9'))) {
        Number n = TRY(parse_number());
        if (n.kind == Value::Kind::UInt) return n.uint;
        if (n.kind == Value::Kind::NegInt)
            return error("invalid value: " + describe(n.value()) + ", expected u64");
        return error(invalid_type_text(describe(n.value()), "u64"));
    }
    return invalid_type("u64");
}

Result<bool> Reader::read_bool() {
    auto c = peek();
    if (c == 't') { ++pos_; TRY(parse_ident("rue")); return true; }
    if (c == 'f') { ++pos_; TRY(parse_ident("alse")); return false; }
    return invalid_type("a boolean");
}

// The list is cleared first, then each string is decoded straight into a new last element.
Result<void> Reader::read_string_list_into(std::vector<std::string>& out) {
    out.clear();
    return read_array("a sequence", [&]() -> Result<void> {
        if (out.empty()) out.reserve(4);  // lists are short: one allocation for most
        return read_string_into(out.emplace_back());
    });
}

// Depth is counted before the bracket is consumed, so the recursion-limit report points at the
// bracket.
Result<void> Reader::open(char bracket, std::string_view wanted) {
    if (peek() != bracket) return invalid_type(wanted);
    TRY(enter());
    ++pos_;
    return {};
}

// Between the items of an array or object: the closing bracket ends it (false);
// otherwise, after the first item, a comma must stand before the next one.
Result<bool> Reader::next_item(bool first, char close, std::string_view eof, std::string_view comma) {
    // Does not consume the closing bracket; close_array or close_object does that later. "[1 2]"
    // fails with the comma message, and "[1,]" fails with "trailing comma" after the comma is
    // consumed.
    auto c = peek();
    if (!c) return error_at_peek(eof);
    if (*c == close) return false;
    if (!first) {
        if (*c != ',') return error_at_peek(comma);
        ++pos_;
        c = peek();
    }
    if (!c) return error_at_peek("EOF while parsing a value");
    if (*c == close) return error_at_peek("trailing comma");
    return true;
}

Result<bool> Reader::array_next(bool first) {
    return next_item(first, ']', "EOF while parsing a list", "expected `,` or `]`");
}

Result<bool> Reader::object_next(bool first) {
    if (!TRY(next_item(first, '}', "EOF while parsing an object", "expected `,` or `}`"))) return false;
    // next_item has just peeked a byte, so pos_ is inside the text here.
    if (text_[pos_] != '"') return error_at_peek("key must be a string");
    return true;
}

// The key is decoded with the same string rules as values, and the colon must follow it, with
// whitespace allowed in between.
Result<void> Reader::parse_key(std::string& key) {
    ++pos_;  // the opening quote, checked by object_next
    TRY(parse_string_body(key));
    auto c = peek();
    if (!c) return error_at_peek("EOF while parsing an object");
    if (*c != ':') return error_at_peek("expected `:`");
    ++pos_;
    return {};
}

Result<void> Reader::close_array() {
    // leave gives back the depth counted by enter, so every opened array or object must be closed
    // through these.
    leave();
    ++pos_;  // the ']' seen by array_next
    return {};
}

Result<void> Reader::close_object() {
    leave();
    ++pos_;  // the '}' seen by object_next
    return {};
}

// Builds a Value tree by recursion. Object members are kept in input order, and a repeated key is
// kept as another member, not rejected.
Result<Value> Reader::read_value() {
    auto c = peek();
    if (!c) return error_at_peek("EOF while parsing a value");
    switch (*c) {
        case 'n': ++pos_; TRY(parse_ident("ull")); return Value::null();
        case 't': ++pos_; TRY(parse_ident("rue")); return Value::boolean(true);
        case 'f': ++pos_; TRY(parse_ident("alse")); return Value::boolean(false);
        case '"': {
            ++pos_;
            std::string text;
            TRY(parse_string_body(text));
            return Value::string(std::move(text));
        }
        case '[': {
            std::vector<Value> items;
            TRY(read_array("a sequence", [&]() -> Result<void> {
                items.push_back(TRY(read_value()));
                return {};
            }));
            return Value::array(std::move(items));
        }
        case '{': {
            std::vector<Value::Member> members;
            TRY(read_object("a map", [&](std::string&& key) -> Result<void> {
                Value v = TRY(read_value());
                members.emplace_back(std::move(key), std::move(v));
                return {};
            }));
            return Value::object(std::move(members));
        }
        default:
            if (*c == '-' || (*c >= '0' && *c <= '9')) return TRY(parse_number()).value();
            return error_at_peek("expected value");
    }
}

// Arrays and objects are walked without building anything. Scalars are read through read_value and
// thrown away, so a skipped string is still checked as UTF-8 and for valid escapes.
Result<void> Reader::skip_value() {
    auto c = peek();
    if (c == '[') return read_array("a sequence", [&] { return skip_value(); });
    if (c == '{') return read_object("a map", [&](std::string&&) { return skip_value(); });
    TRY(read_value());
    return {};
}

Result<void> Reader::finish() {
    // Any non-space byte after the value is an error.
    if (peek()) return error_at_peek("trailing characters");
    return {};
}

// A record is accepted either as an object keyed by field name or as an array holding exactly one
// value per field, in field order. field(i) reads the value of field i at the current position.
Result<void> Reader::read_record_impl(std::string_view name, std::span<const FieldSpec> fields,
                                      FieldFn field) {
    auto c = peek();
    // The record's description is only needed for a failure.
    auto wanted = [&] { return "struct " + std::string(name); };
    if (c == '{') {
        // Bit i is set once field i has been read. This is how a repeated known key is caught, and
        // how missing required fields are found after the object ends.
        std::uint64_t seen = 0;  // records have far fewer than 64 keys
        TRY(read_object({}, [&](std::string&& key) -> Result<void> {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].key != key) continue;
                if (seen & (std::uint64_t(1) << i))
                    return error("duplicate field `" + std::string(fields[i].key) + "`");
                seen |= std::uint64_t(1) << i;
                return field(i);
            }
            // Unknown keys are skipped whatever their value.
            return skip_value();
        }));
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].required && !(seen & (std::uint64_t(1) << i)))
                return error("missing field `" + std::string(fields[i].key) + "`");
        return {};
    }
    if (c == '[') {
        TRY(enter());
        ++pos_;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // Too few items: the ']' is consumed and the length is reported. A struct named Foo
            // with three fields given [1,2] gives "invalid length 2, expected struct Foo with 3
            // elements".
            if (!TRY(array_next(i == 0))) {
                ++pos_;
                return error("invalid length " + std::to_string(i) + ", expected " + wanted() + " with " +
                             std::to_string(fields.size()) + " elements");
            }
            TRY(field(i));
        }
        auto d = peek();
        if (!d) return error_at_peek("EOF while parsing a list");
        // Too many items is reported as "trailing characters", except for a lone comma before the
        // ']', which is reported as "trailing comma".
        if (*d == ',') {
            ++pos_;
            if (peek() == ']') return error_at_peek("trailing comma");
            return error_at_peek("trailing characters");
        }
        if (*d != ']') return error_at_peek("trailing characters");
        return close_array();
    }
    return invalid_type(wanted());
}

// Parses a whole document into a Value tree, with read_value as the step read_whole runs.
Result<Value> parse(std::string_view text) {
    return read_whole<Value>(text, [](Reader& r) { return r.read_value(); });
}

}  // namespace vd::json
