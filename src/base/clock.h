// Dates and timestamps, always in UTC.
#pragma once

#include <cstdint>
#include <string>

namespace vd {

// RFC 3339 with the offset written +00:00 and the fraction of the second left
// out when zero, else in 3, 6 or 9 digits.
std::string format_timestamp(std::int64_t unix_seconds, std::uint32_t nanos);
std::string timestamp_text();  // now

// "%Y-%m-%d".
std::string format_date(std::int64_t unix_seconds);
std::string today_date();

// Milliseconds since 1970, for identifiers.
std::uint64_t unix_millis_now();

}  // namespace vd
