// Timestamp texts, date texts and ULIDs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/ulid.h"

namespace {

using namespace vd;

// 2025-01-02T03:04:05Z.
constexpr std::int64_t kSample = 1735787045;

// Each case pairs seconds and nanoseconds with the expected text. A zero fraction is left out; any
// other is printed with three, six or nine digits, whichever is the fewest that hold it: 120000000
// ns gives ".120", 123000 gives ".000123", and 123400 needs all nine. Years outside 0000 to 9999
// take a sign and more digits.
TEST(Timestamp, FractionAndOffset) {
    struct C { std::int64_t secs; std::uint32_t nanos; const char* text; };
    const std::vector<C> cases = {
        {kSample, 0, "2025-01-02T03:04:05+00:00"},
        {kSample, 120000000, "2025-01-02T03:04:05.120+00:00"},
        {kSample, 5000000, "2025-01-02T03:04:05.005+00:00"},
        {kSample, 123000, "2025-01-02T03:04:05.000123+00:00"},
        {kSample, 123400, "2025-01-02T03:04:05.000123400+00:00"},
        {kSample, 1, "2025-01-02T03:04:05.000000001+00:00"},
        {kSample, 999999999, "2025-01-02T03:04:05.999999999+00:00"},
        {kSample, 100000, "2025-01-02T03:04:05.000100+00:00"},
        {0, 0, "1970-01-01T00:00:00+00:00"},
        {-1, 500000000, "1969-12-31T23:59:59.500+00:00"},
        {951782400, 0, "2000-02-29T00:00:00+00:00"},
        {4107542399, 0, "2100-02-28T23:59:59+00:00"},
        {4107542400, 0, "2100-03-01T00:00:00+00:00"},
        {253402300799, 0, "9999-12-31T23:59:59+00:00"},
        {253402300800, 0, "+10000-01-01T00:00:00+00:00"},
        {-62167219200, 0, "0000-01-01T00:00:00+00:00"},
        {-62167219201, 0, "-0001-12-31T23:59:59+00:00"},
        {-62198755200, 0, "-0001-01-01T00:00:00+00:00"},
        {-377736739200, 0, "-10000-01-01T00:00:00+00:00"},
    };
    // The streamed seconds and nanoseconds name the failing case.
    for (const auto& c : cases) EXPECT_EQ(format_timestamp(c.secs, c.nanos), c.text) << c.secs << " " << c.nanos;
}

// Dates are cut at UTC midnight. Taking 3:04:06 off kSample lands one second before midnight, on
// the first. The -1 case shows that negative seconds fall back to the previous day rather than
// rounding toward the epoch.
TEST(Timestamp, DateText) {
    EXPECT_EQ(format_date(kSample), "2025-01-02");
    EXPECT_EQ(format_date(kSample - 3 * 3600 - 4 * 60 - 6), "2025-01-01");
    EXPECT_EQ(format_date(0), "1970-01-01");
    EXPECT_EQ(format_date(-1), "1969-12-31");
    EXPECT_EQ(format_date(253402300800), "+10000-01-01");
}

TEST(Timestamp, NowHasTheTimestampForm) {
    // The form allows no fraction, or exactly 3, 6 or 9 digits, as FractionAndOffset requires.
    // Twenty calls give chances to meet different fraction lengths.
    const std::regex form(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");
    for (int i = 0; i < 20; ++i) {
        std::string t = timestamp_text();
        ASSERT_TRUE(std::regex_match(t, form)) << t;
    }
    // Both come from the same UTC clock.
    std::string before = today_date();
    std::string now = timestamp_text();
    std::string after = today_date();
    EXPECT_TRUE(std::regex_match(before, std::regex(R"(\d{4}-\d\d-\d\d)"))) << before;
    // The timestamp's date must equal the date read just before or just after it, so the check
    // holds even if midnight passes between the calls.
    EXPECT_TRUE(now.substr(0, 10) == before || now.substr(0, 10) == after) << now;
}

TEST(Ulid, FormOfTheText) {
    // The all-zero and all-ones random parts bound the text. The time's 48 bits and the 80 random
    // bits fill 26 base-32 characters with two bits to spare, so the first character never goes
    // above 7.
    std::array<std::uint8_t, 10> zero{};
    std::array<std::uint8_t, 10> ones;
    ones.fill(0xFF);
    EXPECT_EQ(format_ulid(0, zero), "00000000000000000000000000");
    EXPECT_EQ(format_ulid(0xFFFFFFFFFFFFull, ones), "7ZZZZZZZZZZZZZZZZZZZZZZZZZ");
    // Time 1 lands in the tenth character, and the last random byte lands in the last character.
    EXPECT_EQ(format_ulid(1, zero), "00000000010000000000000000");
    EXPECT_EQ(format_ulid(0, std::array<std::uint8_t, 10>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), "00000000000000000000000001");
    // The time takes the first ten characters.
    EXPECT_EQ(format_ulid(1469918176385ull, zero).substr(0, 10), "01ARYZ6S41");
}

TEST(Ulid, NewIdsAreCrockfordAndSortByTime) {
    // The first character is limited to 0-7; the rest use Crockford's alphabet, which has no I, L,
    // O or U.
    const std::regex form("[0-7][0-9A-HJKMNP-TV-Z]{25}");
    std::set<std::string> seen;
    std::string previous;
    for (int i = 0; i < 200; ++i) {
        std::string id = new_ulid();
        ASSERT_TRUE(std::regex_match(id, form)) << id;
        EXPECT_TRUE(seen.insert(id).second) << "repeated " << id;
        if (!previous.empty()) {
            // Only the time prefix is compared, since random tails within one millisecond may sort
            // either way.
            EXPECT_LE(previous.substr(0, 10), id.substr(0, 10));
        }
        previous = id;
    }
    std::string before = new_ulid();
    // The sleep makes the time prefixes differ, so the whole texts must sort in order.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    std::string after = new_ulid();
    EXPECT_LT(before, after);
    // The prefix is the current time in milliseconds.
    auto time_of = [](const std::string& id) {
        const std::string alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
        std::uint64_t t = 0;
        // Decodes the ten prefix characters back to a number, five bits each; "0000000001" gives
        // 1.
        for (char c : id.substr(0, 10)) t = t * 32 + alphabet.find(c);
        return t;
    };
    std::uint64_t from = unix_millis_now();
    std::string id = new_ulid();
    std::uint64_t to = unix_millis_now();
    // The id's time must fall between the clock readings taken before and after it was made.
    EXPECT_LE(from, time_of(id));
    EXPECT_GE(to, time_of(id));
}

}  // namespace
