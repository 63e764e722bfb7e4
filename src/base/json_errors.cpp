/*
 * Builds the text that names a JSON value in type errors. describe picks a phrase for each Value
 * kind and hands floats to describe_float and strings to describe_string. invalid_type_text puts a
 * found phrase and a wanted phrase into one message. describe_float rewrites the shortest
 * scientific text from std::to_chars into fixed or exponent form. No state is shared between
 * calls.
 */
#include "base/json_errors.h"

#include <array>
#include <charconv>
#include <cmath>

namespace vd::json {

// Shortest text that reads back as the same double, always with a decimal
// point or an exponent: 2.0, 0.001, 1e21, 1.5e-7.
std::string describe_float(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    // Sixty-four bytes is well above the length of any double's shortest scientific form, so
    // to_chars does not run out of room.
    std::array<char, 64> buf{};
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::scientific);
    std::string_view sci(buf.data(), res.ptr - buf.data());
    std::string out;
    if (!sci.empty() && sci[0] == '-') { out = "-"; sci.remove_prefix(1); }
    auto e = sci.find('e');
    std::string digits;
    // The mantissa's digits are kept without the point, and stoi reads the exponent with its sign:
    // "1.5e-07" gives digits "15" and exp10 -7.
    for (char c : sci.substr(0, e)) if (c != '.') digits += c;
    int exp10 = std::stoi(std::string(sci.substr(e + 1)));
    int len = static_cast<int>(digits.size());
    int point = exp10 + 1;  // digits before the decimal point
    // Zero's scientific form has the single digit 0, so it is written as 0.0. A negative zero
    // keeps the sign taken off above and gives -0.0.
    if (digits == "0") return out + "0.0";
    // Fixed form is used while the point falls within the first 16 places. 1.2345e+02 has point 3
    // and gives 123.45. 2e+00 has point 1 at or past its one digit, so zeros and ".0" follow,
    // giving 2.0.
    if (point > 0 && point <= 16) {
        if (point >= len) {
            out += digits + std::string(point - len, '0') + ".0";
        } else {
            out += digits.substr(0, point) + "." + digits.substr(point);
        }
    } else if (point > -5 && point <= 0) {
        out += "0." + std::string(-point, '0') + digits;
    } else {
        // Everything else takes exponent form with an unpadded exponent: 1.5e-07 has point -6 and
        // gives 1.5e-7, and 1e+21 gives 1e21.
        out += digits.substr(0, 1);
        if (len > 1) out += "." + digits.substr(1);
        out += "e" + std::to_string(point - 1);
    }
    return out;
}

// Not the note files' tag quoter (vault/note_file.cpp), whose form vaults hold: an error's echo writes NUL as \u{0} and leaves text beyond ASCII as it is.
std::string describe_string(std::string_view s) {
    std::string out = "string \"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    static const char* hex = "0123456789abcdef";
                    out += "\\u{";
                    if (c >= 0x10) out += hex[c >> 4];
                    out += hex[c & 15];
                    out += "}";
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

std::string invalid_type_text(std::string_view found, std::string_view wanted) {
    std::string s = "invalid type: ";
    s += found;
    s += ", expected ";
    s += wanted;
    return s;
}

std::string describe(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Null: return "null";
        case Value::Kind::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
        case Value::Kind::UInt: return "integer `" + std::to_string(v.as_uint()) + "`";
        case Value::Kind::NegInt: return "integer `" + std::to_string(v.as_neg_int()) + "`";
        case Value::Kind::Float: return "floating point `" + describe_float(v.as_double()) + "`";
        case Value::Kind::String: return describe_string(v.as_string());
        case Value::Kind::Array: return "sequence";
        case Value::Kind::Object: return "map";
    }
    return "null";
}

}  // namespace vd::json
