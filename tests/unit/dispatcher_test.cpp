// The dispatcher: reading one argument of each kind, matching command names,
// and the shape of its answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "base/json.h"
#include "main/args.h"
#include "main/dispatcher.h"

namespace {

using namespace vd;

// Parses JSON text and records a test failure on bad text, returning a default Value so the test
// can go on.
json::Value parsed(const std::string& text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.ok()) << text;
    return v ? std::move(v).value() : json::Value();
}

// Reads the argument `spec` of command "cmd" from `payload`; the value written
// as JSON, or the failure text.
template <class Spec>
std::string read_arg(const Payload& payload, const Spec& spec) {
    // Each read gets a fresh AppState and the command name "cmd", which is why every expected
    // error text names `cmd`.
    AppState state;
    args::Context c{"cmd", payload, state};
    auto r = args::read(c, spec);
    // A failed read becomes "ERR " plus its cause, so success and failure can both be compared as
    // one string.
    if (!r) return "ERR " + r.error();
    json::Writer w;
    using T = std::decay_t<decltype(r.value())>;
    // The if constexpr chain picks the writer for the type that the spec's read returns. Texts
    // falls to the last branch and is written as a list.
    if constexpr (std::is_same_v<T, std::string>) w.string(r.value());
    else if constexpr (std::is_same_v<T, bool>) w.boolean(r.value());
    else if constexpr (std::is_same_v<T, std::uint64_t>) w.uint(r.value());
    else if constexpr (std::is_same_v<T, std::optional<std::string>>) w.optional_string(r.value());
    else w.string_list(r.value());
    // The value comes back as JSON text, so strings keep their quotes: v is written as "v".
    return w.text();
}

struct ArgCase {
    const char* payload;  // JSON text of the payload
    const char* result;   // the value read, in JSON, or "ERR " and the cause
};

// Every argument error for key k of command cmd starts with this prefix, and the missing-key text
// is built on it.
const std::string kPrefix = "ERR invalid args `k` for command `cmd`: ";
const std::string kMissing = kPrefix + "command cmd missing required key k";

// "MISSING" in a table expands to kMissing, and "CAUSE x" expands to kPrefix + x. For example,
// "CAUSE invalid type: null, expected a string" becomes "ERR invalid args `k` for command `cmd`:
// invalid type: null, expected a string".
template <class Spec>
void check_table(const Spec& spec, const std::vector<ArgCase>& cases) {
    for (const auto& c : cases) {
        std::string expected = c.result;
        if (expected == "MISSING") expected = kMissing;
        else if (expected.rfind("CAUSE ", 0) == 0) expected = kPrefix + expected.substr(6);
        EXPECT_EQ(read_arg(Payload{parsed(c.payload)}, spec), expected) << c.payload;
    }
}

// Key matching is exact and case-sensitive, the last of two duplicate keys wins, extra keys are
// ignored, and any payload that is not an object reads as a missing key. Wrong value types are
// named in the cause.
TEST(DispatchArgs, Text) {
    check_table(args::Text{"k"}, {
        {R"({"k":"v"})", R"("v")"},
        {R"({"k":""})", R"("")"},
        {R"({"k":"a\"b\u00e9"})", "\"a\\\"b\xC3\xA9\""},
        {R"({"k":"first","k":"second"})", R"("second")"},
        {R"({"k":"v","other":1})", R"("v")"},
        {R"({})", "MISSING"},
        {R"({"K":"v"})", "MISSING"},
        {R"({"k ":"v"})", "MISSING"},
        {R"(["v"])", "MISSING"},
        {R"("k")", "MISSING"},
        {R"(null)", "MISSING"},
        {R"(5)", "MISSING"},
        {R"(true)", "MISSING"},
        {R"({"k":null})", "CAUSE invalid type: null, expected a string"},
        {R"({"k":true})", "CAUSE invalid type: boolean `true`, expected a string"},
        {R"({"k":false})", "CAUSE invalid type: boolean `false`, expected a string"},
        {R"({"k":5})", "CAUSE invalid type: integer `5`, expected a string"},
        {R"({"k":-5})", "CAUSE invalid type: integer `-5`, expected a string"},
        {R"({"k":2.0})", "CAUSE invalid type: floating point `2.0`, expected a string"},
        {R"({"k":["v"]})", "CAUSE invalid type: sequence, expected a string"},
        {R"({"k":{}})", "CAUSE invalid type: map, expected a string"},
    });
}

// Lists keep their order and duplicates. A bad element is reported by its own type, and the first
// bad one wins: ["a",null,1] reports null.
TEST(DispatchArgs, ListOfTexts) {
    check_table(args::Texts{"k"}, {
        {R"({"k":[]})", "[]"},
        {R"({"k":["b","a","b"]})", R"(["b","a","b"])"},
        {R"({})", "MISSING"},
        {R"([["a"]])", "MISSING"},
        {R"({"k":null})", "CAUSE invalid type: null, expected a sequence"},
        {R"({"k":"a"})", "CAUSE invalid type: string \"a\", expected a sequence"},
        {R"({"k":{"0":"a"}})", "CAUSE invalid type: map, expected a sequence"},
        {R"({"k":["a",1]})", "CAUSE invalid type: integer `1`, expected a string"},
        {R"({"k":["a",null,1]})", "CAUSE invalid type: null, expected a string"},
        {R"({"k":[["a"]]})", "CAUSE invalid type: sequence, expected a string"},
    });
}

// An absent key, a null value or a payload that is not an object all read as null. Only a present
// value that is not a string fails.
TEST(DispatchArgs, OptionalText) {
    check_table(args::OptionalText{"k"}, {
        {R"({"k":"v"})", R"("v")"},
        {R"({"k":""})", R"("")"},
        {R"({"k":null})", "null"},
        {R"({})", "null"},
        {R"([1])", "null"},
        {R"({"k":1})", "CAUSE invalid type: integer `1`, expected a string"},
        {R"({"k":false})", "CAUSE invalid type: boolean `false`, expected a string"},
        {R"({"k":[]})", "CAUSE invalid type: sequence, expected a string"},
    });
}

// No coercion: the strings "true" and numbers 0 and 1 are all refused.
TEST(DispatchArgs, Boolean) {
    check_table(args::Flag{"k"}, {
        {R"({"k":true})", "true"},
        {R"({"k":false})", "false"},
        {R"({})", "MISSING"},
        {R"({"k":"true"})", "CAUSE invalid type: string \"true\", expected a boolean"},
        {R"({"k":1})", "CAUSE invalid type: integer `1`, expected a boolean"},
        {R"({"k":0})", "CAUSE invalid type: integer `0`, expected a boolean"},
        {R"({"k":null})", "CAUSE invalid type: null, expected a boolean"},
    });
}

// The whole u64 range is accepted. Negative integers fail as an invalid value, while anything with
// a fraction, an exponent, -0, or beyond the u64 maximum is read as floating point. So 1e2 is
// reported as 100.0, and 2^64 as 1.8446744073709552e19.
TEST(DispatchArgs, UnsignedNumber) {
    check_table(args::Count{"k"}, {
        {R"({"k":0})", "0"},
        {R"({"k":12})", "12"},
        {R"({"k":18446744073709551615})", "18446744073709551615"},
        {R"({})", "MISSING"},
        {R"({"k":-1})", "CAUSE invalid value: integer `-1`, expected u64"},
        {R"({"k":-9223372036854775808})", "CAUSE invalid value: integer `-9223372036854775808`, expected u64"},
        {R"({"k":2.5})", "CAUSE invalid type: floating point `2.5`, expected u64"},
        {R"({"k":1e2})", "CAUSE invalid type: floating point `100.0`, expected u64"},
        {R"({"k":1.0})", "CAUSE invalid type: floating point `1.0`, expected u64"},
        {R"({"k":-0})", "CAUSE invalid type: floating point `-0.0`, expected u64"},
        {R"({"k":18446744073709551616})", "CAUSE invalid type: floating point `1.8446744073709552e19`, expected u64"},
        {R"({"k":"12"})", "CAUSE invalid type: string \"12\", expected u64"},
        {R"({"k":null})", "CAUSE invalid type: null, expected u64"},
        {R"({"k":true})", "CAUSE invalid type: boolean `true`, expected u64"},
        {R"({"k":[1]})", "CAUSE invalid type: sequence, expected u64"},
    });
}

// A bytes payload has no keys, so every argument kind fails with the same cause, even when the
// bytes look like JSON and even when they are empty.
TEST(DispatchArgs, BytesPayloadHasNoKeys) {
    const std::string cause = "ERR invalid args `k` for command `cmd`: command cmd expected a value for key k but the "
                              "IPC call used a bytes payload";
    // The explicit length of 11 keeps the leading zero byte, which would otherwise end the literal
    // at once.
    const Payload bytes = Bytes{std::string("\x00\x01{\"k\":\"v\"}", 11)};
    EXPECT_EQ(read_arg(bytes, args::Text{"k"}), cause);
    EXPECT_EQ(read_arg(bytes, args::Texts{"k"}), cause);
    EXPECT_EQ(read_arg(bytes, args::OptionalText{"k"}), cause);
    EXPECT_EQ(read_arg(bytes, args::Flag{"k"}), cause);
    EXPECT_EQ(read_arg(bytes, args::Count{"k"}), cause);
    EXPECT_EQ(read_arg(Payload{Bytes{}}, args::Text{"k"}), cause);
}

// ------------------------------------------------------------------ dispatch_command

std::optional<Answer> dispatch(const std::string& name, const Payload& payload) {
    // Each dispatch runs on a fresh AppState, so no vault is ever open here.
    AppState state;
    return dispatch_command(state, name, payload);
}
// Convenience overload that parses the JSON text into a payload first.
std::optional<Answer> dispatch(const std::string& name, const std::string& payload_json) {
    return dispatch(name, Payload{parsed(payload_json)});
}

// Command names match only exactly. Case changes, spaces, camelCase, a shorter name, another
// plugin's name or a trailing NUL all give no answer at all, and command_not_found echoes the name
// unchanged.
TEST(Dispatch, NamesMatchExactly) {
    for (const std::string& name : std::vector<std::string>{"Get_country_metadata", "get_country_metadata ", " get_country_metadata",
                                   "getCountryMetadata", "get_country", "GET_ALL_COUNTRIES_METADATA", "",
                                   "Add_note", "add_note ", "addNote", "plugin:dialog|open",
                                   std::string("get_country_metadata\0", 21)}) {
        // An empty optional marks a name the dispatcher does not know, as opposed to a known
        // command that failed.
        EXPECT_FALSE(dispatch(name, R"({"slug":"de"})").has_value()) << "[" << name << "]";
    }
    EXPECT_TRUE(dispatch("get_country_metadata", R"({"slug":"de"})").has_value());
    // The trailing space of the name shows up as a double space before "not found".
    EXPECT_EQ(command_not_found("add_note "), "Command add_note  not found");
    EXPECT_EQ(command_not_found(""), "Command  not found");
}

// command_names must hold no duplicates, and every name must appear in `all`, in the same relative
// order.
TEST(Dispatch, TableHoldsOnlyKnownNamesOnce) {
    const std::vector<std::string_view> all = {
        "open_vault", "create_minimal_vault", "list_countries", "get_country_notes", "get_vault_manifest",
        "get_all_country_stats", "get_country_metadata", "get_all_countries_metadata", "add_note", "update_note",
        "delete_note", "search_notes", "get_all_topics", "get_topic", "create_topic", "update_topic",
        "delete_topic", "add_country_to_topic", "remove_country_from_topic", "get_topics_for_country",
        "add_topic_note", "get_topic_notes", "update_topic_note", "delete_topic_note",
        "get_country_notes_with_topics", "get_all_countries_with_combined_counts", "get_recent_activity",
        "save_note_image", "save_topic_image", "delete_note_image", "get_note_image", "get_topic_image"};
    auto names = command_names();
    std::vector<std::string_view> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    // After sorting, any duplicate sits next to its twin, so adjacent_find finds it.
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    // Rows keep the index's order.
    std::size_t at = 0;
    for (auto name : names) {
        // The search starts just after the previous match, so a name that appears earlier in `all`
        // than its predecessor is not found and fails as out of order.
        auto it = std::find(all.begin() + at, all.end(), name);
        ASSERT_NE(it, all.end()) << name << " is unknown or out of order";
        at = it - all.begin() + 1;
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "get_country_metadata"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "get_all_countries_metadata"), names.end());
}

TEST(Dispatch, AnswersOfTheMetadataCommands) {
    struct C { const char* name; Payload payload; const char* answer; };
    const std::string germany = R"({"slug":"de","name":"Germany","iso2":"DE","iso3":"DE",)"
                                R"("summary":"Western Europe; UN member; in Europe; capital Berlin; EUR currency.",)"
                                R"("region":"Europe","subregion":"Western Europe"})";
    // The extra "id" key is ignored. The answer lists the keys in the order slug, name, iso2,
    // iso3, summary, region, subregion.
    auto a = dispatch("get_country_metadata", R"({"slug":"de","id":7})");
    ASSERT_TRUE(a && a->ok());
    EXPECT_EQ(a->value(), germany);

    // A slug that was read but not found gives the plain "not found" text. Argument errors are
    // prefixed with the argument and command name instead.
    const std::vector<std::pair<std::string, std::string>> failures = {
        {R"({"slug":"DE"})", "Country DE not found"},
        {R"({"slug":" de"})", "Country  de not found"},
        {R"({"slug":""})", "Country  not found"},
        {R"({"slug":"fr"})", "Country fr not found"},
        {R"({"Slug":"de"})", "invalid args `slug` for command `get_country_metadata`: command get_country_metadata "
                             "missing required key slug"},
        {R"(["de"])", "invalid args `slug` for command `get_country_metadata`: command get_country_metadata "
                      "missing required key slug"},
        {R"({"slug":null})", "invalid args `slug` for command `get_country_metadata`: invalid type: null, expected "
                             "a string"},
    };
    for (const auto& [payload, text] : failures) {
        auto f = dispatch("get_country_metadata", payload);
        ASSERT_TRUE(f.has_value()) << payload;
        ASSERT_FALSE(f->ok()) << payload;
        EXPECT_EQ(f->error(), text);
    }
    // A bytes payload fails on the first argument the command reads, here slug.
    auto bytes = dispatch("get_country_metadata", Payload{Bytes{"de"}});
    ASSERT_TRUE(bytes && !bytes->ok());
    EXPECT_EQ(bytes->error(), "invalid args `slug` for command `get_country_metadata`: command get_country_metadata "
                              "expected a value for key slug but the IPC call used a bytes payload");

    // A command without arguments runs whatever the payload holds.
    for (const Payload& p : {Payload{parsed("{}")}, Payload{parsed("[1,2]")}, Payload{parsed("null")},
                             Payload{parsed(R"({"slug":5})")}, Payload{Bytes{"\xff"}}}) {
        // Since nothing is read from the payload, objects, arrays, null, wrong types and bytes all
        // give the full list.
        auto all = dispatch("get_all_countries_metadata", p);
        ASSERT_TRUE(all && all->ok());
        // rfind with position 0 tests that the answer starts with the first row, af.
        EXPECT_EQ(all->value().rfind(R"([{"slug":"af","name":"Afghanistan",)", 0), 0u);
        auto list = json::parse(all->value());
        ASSERT_TRUE(list.ok());
        EXPECT_EQ(list->items().size(), 189u);
    }
}

TEST(Dispatch, VaultCommandsNeedAnOpenVault) {
    // Every row that works in the vault fails before it reads anything else
    // than its arguments; an empty object makes those with arguments fail on
    // the first one, so give each what its row asks for.
    AppState state;
    const std::string all_args = R"({"path":"/nonexistent","destination":"/nonexistent","vaultName":"v",)"
                                 R"("slug":"de","countrySlug":"de","title":"t","content":"c","tags":[],)"
                                 R"("noteId":"n","query":"q","topicId":"t","summary":null,"color":null,)"
                                 R"("countrySlugs":[],"pinned":false,"countryTargets":[],"limit":5,)"
                                 R"("imageData":"","filename":"f.png","imageFilename":"f.png"})";
    // Skips the two commands that open or create a vault and the two table commands. open_vault is
    // skipped, so this shared state stays without a vault for every row.
    for (auto name : command_names()) {
        if (name == "open_vault" || name == "create_minimal_vault" || name == "get_country_metadata" ||
            name == "get_all_countries_metadata")
            continue;
        // all_args is an object holding every key any row reads, so no row stops on a missing
        // argument before the vault check.
        auto a = dispatch_command(state, name, Payload{parsed(all_args)});
        ASSERT_TRUE(a.has_value()) << name;
        ASSERT_FALSE(a->ok()) << name;
        EXPECT_EQ(a->error(), "No vault opened") << name;
    }
}

}  // namespace
