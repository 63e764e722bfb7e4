/*
 * Turns Unix seconds into UTC calendar text: day counts become Gregorian dates, and full
 * timestamps add the time of day and the fraction of a second. Every split into days uses floored
 * division, so instants before 1970 land on the right earlier day. timestamp_text and today_date
 * read the system clock and pass it through the same formatting.
 */
#include "base/clock.h"

#include <chrono>
#include <cstdio>

namespace vd {

namespace {

struct CivilDate {
    std::int64_t year;
    unsigned month, day;
};

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's algorithm),
// valid far beyond the years a clock can show.
CivilDate civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // Traced for z = 0: era 4, doe 135080, yoe 369, doy 306, mp 10, giving month 1, day 1 and year
    // 1969 + 1 = 1970.
    return {y + (m <= 2), m, d};
}

// Rounds toward negative infinity: floor_div(-1, 86400) is -1, not 0, so one second before 1970
// falls on 1969-12-31.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::string year_text(std::int64_t y) {
    char buf[32];
    // Years outside 0..9999 get a sign and at least four digits: -1 gives -0001, 10000 gives
    // +10000.
    if (y >= 0 && y <= 9999) std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(y));
    else std::snprintf(buf, sizeof buf, "%+05lld", static_cast<long long>(y));
    return buf;
}

std::string date_text(std::int64_t unix_seconds) {
    CivilDate d = civil_from_days(floor_div(unix_seconds, 86400));
    char buf[16];
    std::snprintf(buf, sizeof buf, "-%02u-%02u", d.month, d.day);
    return year_text(d.year) + buf;
}

}  // namespace

std::string format_date(std::int64_t unix_seconds) { return date_text(unix_seconds); }

std::string format_timestamp(std::int64_t unix_seconds, std::uint32_t nanos) {
    // Always 0..86399; for -1 it is 86399, written T23:59:59.
    std::int64_t secs_of_day = unix_seconds - floor_div(unix_seconds, 86400) * 86400;
    char buf[64];
    std::snprintf(buf, sizeof buf, "T%02d:%02d:%02d", static_cast<int>(secs_of_day / 3600),
                  static_cast<int>(secs_of_day / 60 % 60), static_cast<int>(secs_of_day % 60));
    std::string out = date_text(unix_seconds) + buf;
    if (nanos != 0) {
        // Trailing zeros drop in groups of three: 500000000 ns gives .500, 1500000 gives .001500.
        if (nanos % 1000000 == 0) std::snprintf(buf, sizeof buf, ".%03u", nanos / 1000000);
        else if (nanos % 1000 == 0) std::snprintf(buf, sizeof buf, ".%06u", nanos / 1000);
        else std::snprintf(buf, sizeof buf, ".%09u", nanos);
        out += buf;
    }
    return out + "+00:00";
}

std::string timestamp_text() {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    // Floored, so the nanosecond remainder stays in 0..999999999 even before 1970.
    std::int64_t secs = floor_div(ns, 1000000000);
    return format_timestamp(secs, static_cast<std::uint32_t>(ns - secs * 1000000000));
}

std::string today_date() {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return date_text(s);
}

std::uint64_t unix_millis_now() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

}  // namespace vd
