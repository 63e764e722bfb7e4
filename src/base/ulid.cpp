/*
 * Builds ULIDs. format_ulid packs a millisecond time and ten random bytes into one 128-bit value
 * and spells it as 26 Base32 digits. new_ulid supplies the current time and the bytes from a
 * generator kept per thread.
 */
#include "base/ulid.h"

#include <random>

#include "base/clock.h"

namespace vd {

std::string format_ulid(std::uint64_t millis, const std::array<std::uint8_t, 10>& random) {
    static const char* alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    // 128 bits: time in the top 48, randomness below; 26 digits of 5 bits
    // cover 130 bits, the first digit holding only the top 3.
    unsigned __int128 v = static_cast<unsigned __int128>(millis & 0xFFFFFFFFFFFFull) << 80;
    // Byte 0 fills bits 72–79 and byte 9 fills bits 0–7, so the random bytes sit just under the
    // time.
    for (int i = 0; i < 10; ++i) v |= static_cast<unsigned __int128>(random[i]) << (8 * (9 - i));
    std::string out(26, '0');
    for (int i = 25; i >= 0; --i) {
        out[i] = alphabet[static_cast<unsigned>(v & 31)];
        v >>= 5;
    }
    return out;
}

std::string new_ulid() {
    // The generator is seeded once per thread, so threads share no generator state and need no
    // lock.
    static thread_local std::mt19937_64 rng{[] {
        std::random_device rd;
        std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
        return std::mt19937_64(seq);
    }()};
    std::array<std::uint8_t, 10> random{};
    std::uint64_t a = rng(), b = rng();
    for (int i = 0; i < 8; ++i) random[i] = static_cast<std::uint8_t>(a >> (8 * i));
    for (int i = 0; i < 2; ++i) random[8 + i] = static_cast<std::uint8_t>(b >> (8 * i));
    return format_ulid(unix_millis_now(), random);
}

}  // namespace vd
