// ULIDs: 48 bits of milliseconds and 80 random bits, as 26 upper-case
// Crockford Base32 characters, so that ids sort by creation time.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vd {

std::string new_ulid();
std::string format_ulid(std::uint64_t millis, const std::array<std::uint8_t, 10>& random);

}  // namespace vd
