/*
 * Encodes bytes to standard Base64 with "=" padding, three bytes to four characters, and decodes
 * only canonical text back. Encoding sizes the caller's string once and writes after what it
 * holds; encode wraps that with an empty string. Decoding maps each character through a 256-entry
 * reverse table, folds every four six-bit values into three bytes, then handles a padded last
 * group. It fails on misplaced padding, bytes outside the alphabet, or nonzero unused bits.
 */
#include "base/base64.h"

#include <array>

namespace vd::base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

// Every byte maps to kInvalid except the 64 alphabet characters, which map to their index.
constexpr std::array<std::uint8_t, 256> make_table() {
    std::array<std::uint8_t, 256> t{};
    for (auto& v : t) v = kInvalid;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    return t;
}
constexpr auto kTable = make_table();

Error invalid_byte(std::size_t offset, unsigned char byte) {
    return fail("Invalid byte " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".");
}

}  // namespace

std::string encode(std::string_view bytes) {
    std::string out;
    encode_to(out, bytes);
    return out;
}

void encode_to(std::string& out, std::string_view bytes) {
    std::size_t start = out.size();
    // Four characters for each started group of three bytes: 4 bytes give 8 characters.
    out.resize(start + (bytes.size() + 2) / 3 * 4);
    char* p = out.data() + start;
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        *p++ = kAlphabet[v >> 18];
        *p++ = kAlphabet[(v >> 12) & 63];
        *p++ = kAlphabet[(v >> 6) & 63];
        *p++ = kAlphabet[v & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 0) return;
    // One leftover byte, "M" (77), gives indices 19 and 16 and then two pads: "TQ==".
    std::uint32_t v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    *p++ = kAlphabet[v >> 18];
    *p++ = kAlphabet[(v >> 12) & 63];
    *p++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    *p = '=';
}

Result<std::string> decode(std::string_view text) {
    const std::size_t n = text.size();
    auto byte_at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    // A length one past a multiple of four can never decode; a stray last
    // character (often trailing white space) is named instead where there is one.
    if (n % 4 == 1) {
        unsigned char last = byte_at(n - 1);
        if (last != '=' && kTable[last] == kInvalid) return invalid_byte(n - 1, last);
        return fail("Encoded text cannot have a 6-bit remainder.");
    }
    std::string out;
    out.reserve(n / 4 * 3);
    std::uint32_t acc = 0;
    std::size_t morsels = 0, pads = 0, first_pad = 0, last_index = 0;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = byte_at(i);
        if (c == '=') {
            // Padding may only fill the last one or two places of a group.
            if (i % 4 < 2) return invalid_byte(pads > 0 ? first_pad : i, c);
            if (pads == 0) first_pad = i;
            ++pads;
            continue;
        }
        // Data after padding is refused, so padding can only close the text.
        if (pads > 0) return invalid_byte(first_pad, '=');
        std::uint8_t m = kTable[c];
        if (m == kInvalid) return invalid_byte(i, c);
        acc = acc << 6 | m;
        last_index = i;
        if (++morsels % 4 == 0) {
            out += static_cast<char>(acc >> 16);
            out += static_cast<char>((acc >> 8) & 0xFF);
            out += static_cast<char>(acc & 0xFF);
            acc = 0;
        }
    }
    // Padding is required: "TQ" and "TQ=" both fail here.
    if ((pads + morsels) % 4 != 0) return fail("Invalid padding");
    std::size_t tail = morsels % 4;
    if (tail == 2) {
        // Two characters carry 12 bits for one byte, and the 4 spare bits must be zero: "TQ=="
        // gives 77, "TR==" fails.
        if (acc & 0x0F) return fail("Invalid last symbol " + std::to_string(byte_at(last_index)) + ", offset " + std::to_string(last_index) + ".");
        out += static_cast<char>(acc >> 4);
    } else if (tail == 3) {
        // Three characters carry 18 bits for two bytes, and the 2 spare bits must be zero.
        if (acc & 0x03) return fail("Invalid last symbol " + std::to_string(byte_at(last_index)) + ", offset " + std::to_string(last_index) + ".");
        out += static_cast<char>(acc >> 10);
        out += static_cast<char>((acc >> 2) & 0xFF);
    }
    return out;
}

}  // namespace vd::base64
