// The JSON reader: syntax rules, record content rules and their cause texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "models/records.h"

namespace {

using namespace vd;

struct Case {
    const char* what;
    std::string text;
    // "" for a text that must be accepted. A text with " at line " must match
    // whole; otherwise it is the description and any position may follow.
    std::string error;
};

std::string outcome(const Result<VaultManifest>& r) { return r ? std::string() : r.error(); }
std::string outcome(const Result<TopicsManifest>& r) { return r ? std::string() : r.error(); }
std::string outcome(const Result<json::Value>& r) { return r ? std::string() : r.error(); }

void expect_outcome(const Case& c, const std::string& got) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.text);
    if (c.error.empty()) {
        EXPECT_EQ(got, "");
    } else if (c.error.find(" at line ") != std::string::npos) {
        EXPECT_EQ(got, c.error);
    } else {
        EXPECT_EQ(got.substr(0, c.error.size() + 9), c.error + " at line ") << got;
    }
}

// A manifest whose one country entry is `entry`.
std::string with_entry(const std::string& entry) {
    return R"({"version":"1.0","created":"x","countries":{"de":)" + entry + "}}";
}
// A manifest whose `version` value is `value`.
std::string with_version(const std::string& value) {
    return R"({"version":)" + value + R"(,"created":"x","countries":{}})";
}

// ------------------------------------------------------------------ syntax

TEST(JsonSyntax, MalformedTextsAndTheirCauses) {
    const std::vector<Case> cases = {
        {"empty text", "", "EOF while parsing a value at line 1 column 0"},
        {"only white space", " \t\r\n ", "EOF while parsing a value at line 2 column 1"},
        {"byte-order mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"second value", "{} {}", "trailing characters at line 1 column 4"},
        {"stray character", "{}x", "trailing characters at line 1 column 3"},
        {"stray on a later line", "{\n}\n;", "trailing characters at line 3 column 1"},
        {"unknown word", "nope", "expected ident at line 1 column 2"},
        {"misspelt true", "trxe", "expected ident at line 1 column 3"},
        {"cut-off null", "nul", "EOF while parsing a value at line 1 column 3"},
        {"not a value", "@", "expected value at line 1 column 1"},
        {"single quotes", "'a'", "expected value at line 1 column 1"},
        {"open array", "[", "EOF while parsing a list at line 1 column 1"},
        {"open array after item", "[1", "EOF while parsing a list at line 1 column 2"},
        {"array after comma", "[1,", "EOF while parsing a value at line 1 column 3"},
        {"array trailing comma", "[1,]", "trailing comma at line 1 column 4"},
        {"array missing comma", "[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"array closed by brace", "[1}", "expected `,` or `]` at line 1 column 3"},
        {"open object", "{", "EOF while parsing an object at line 1 column 1"},
        {"object after key", "{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"object after colon", "{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"object missing colon", "{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"object trailing comma", "{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"object missing comma", "{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"key is a number", "{1:2}", "key must be a string at line 1 column 2"},
        {"key is a word", "{a:2}", "key must be a string at line 1 column 2"},
        {"comma first", "{,}", "key must be a string at line 1 column 2"},
        {"key after comma", "{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
        {"open string", "\"abc", "EOF while parsing a string at line 1 column 4"},
        {"escape at end", "\"ab\\", "EOF while parsing a string"},
        {"raw line feed", "\"a\nb\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"raw tab", "\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"raw U+0001", "\"\x01\"", "control character (\\u0000-\\u001F) found while parsing a string"},
        {"unknown escape", "\"\\x\"", "invalid escape at line 1 column 3"},
        {"escaped apostrophe", "\"\\'\"", "invalid escape"},
        {"bad hex digit", "\"\\u12g4\"", "invalid escape"},
        {"short hex escape", "\"\\u12\"", "EOF while parsing a string"},
        {"lone trailing surrogate", "\"\\ude00\"", "lone leading surrogate in hex escape"},
        {"leading surrogate then text", "\"\\ud83dx\"", "unexpected end of hex escape"},
        {"leading surrogate then other escape", "\"\\ud83d\\n\"", "unexpected end of hex escape"},
        {"leading surrogate then BMP escape", "\"\\ud83d\\u0041\"", "lone leading surrogate in hex escape"},
        {"leading surrogate at end", "\"\\ud83d", "EOF while parsing a string"},
        {"broken UTF-8", "\"\xC3(\"", "invalid unicode code point"},
        {"UTF-8 surrogate", "\"\xED\xA0\x80\"", "invalid unicode code point"},
        {"overlong UTF-8", "\"\xC0\xAF\"", "invalid unicode code point"},
        {"leading zero", "01", "invalid number at line 1 column 2"},
        {"negative leading zero", "-01", "invalid number at line 1 column 3"},
        {"lone minus", "-", "EOF while parsing a value at line 1 column 1"},
        {"minus letter", "-x", "invalid number at line 1 column 2"},
        {"plus sign", "+1", "expected value at line 1 column 1"},
        {"point without digits", "1.", "EOF while parsing a value at line 1 column 2"},
        {"point then letter", "1.x", "invalid number at line 1 column 3"},
        {"point first", ".5", "expected value at line 1 column 1"},
        {"exponent without digits", "1e", "EOF while parsing a value at line 1 column 2"},
        {"exponent sign only", "1e+", "EOF while parsing a value at line 1 column 3"},
        {"exponent then letter", "1ex", "invalid number at line 1 column 3"},
        {"too large", "1e400", "number out of range"},
        {"too large negative", "-1e400", "number out of range"},
        {"too large by digits", std::string(400, '9'), "number out of range"},
        {"too large despite negative exponent", "1" + std::string(400, '0') + "e-10", "number out of range"},
        {"too large by fraction and exponent", "0.001e312", "number out of range"},
        {"hex number", "0x10", "trailing characters at line 1 column 2"},
        {"NaN", "NaN", "expected value at line 1 column 1"},
        {"comment", "// x\n{}", "expected value at line 1 column 1"},
    };
    for (const auto& c : cases) expect_outcome(c, outcome(json::parse(c.text)));
}

TEST(JsonSyntax, WellFormedTexts) {
    const std::vector<std::string> texts = {
        "null", "true", "false", "0", "-1", "1.5e-3", "1E+2", "[]", "{}", " \t\r\n[ ]\r\n",
        "\"\"", "[[],{}]", "{\"a\":{\"a\":[1,2,{\"b\":null}]}}", "1e-400", "0e999999999",
        "\"\\u0000\"", "18446744073709551616", "-9223372036854775809",
    };
    for (const auto& t : texts) EXPECT_TRUE(json::parse(t).ok()) << t << ": " << json::parse(t).error();
}

TEST(JsonSyntax, NestingLimitIs128Levels) {
    auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
    EXPECT_TRUE(json::parse(nested(128)).ok());
    EXPECT_EQ(outcome(json::parse(nested(129))), "recursion limit exceeded at line 1 column 129");
    // Far deeper input fails the same way instead of exhausting the stack.
    EXPECT_EQ(outcome(json::parse(nested(100000))), "recursion limit exceeded at line 1 column 129");

    // Objects count alike, and the record itself is the first level.
    std::string deep_objects;
    for (int i = 0; i < 127; ++i) deep_objects += "{\"a\":";
    deep_objects += "1" + std::string(127, '}');
    EXPECT_TRUE(json::parse(deep_objects).ok());
    EXPECT_TRUE(json::parse("[" + deep_objects + "]").ok());
    EXPECT_EQ(outcome(json::parse("[[" + deep_objects + "]]")).substr(0, 24), "recursion limit exceeded");

    // In an unknown key of a record: the manifest is level 1.
    auto manifest_with = [&](int n) {
        return R"({"version":"1.0","x":)" + nested(n) + R"(,"created":"x","countries":{}})";
    };
    EXPECT_TRUE(read_vault_manifest(manifest_with(127)).ok());
    EXPECT_EQ(outcome(read_vault_manifest(manifest_with(128))).substr(0, 24), "recursion limit exceeded");
}

TEST(JsonSyntax, StringsDecodeTheirEscapes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"("a\"b\\c\/d")", "a\"b\\c/d"},
        {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
        {R"("\u0000")", std::string(1, '\0')},
        {"\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F\"", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F"},
    };
    for (const auto& [text, decoded] : cases) {
        auto v = json::parse(text);
        ASSERT_TRUE(v.ok()) << text << ": " << v.error();
        EXPECT_EQ(v->as_string(), decoded) << text;
    }
}

// Strings are scanned in blocks: every special byte must be seen wherever it
// falls in a block, and at the very end of the text.
TEST(JsonSyntax, SpecialBytesAtEveryOffset) {
    struct Special { std::string raw; std::string decoded; std::string error; };
    const std::vector<Special> specials = {
        {"\\\"", "\"", ""},
        {"\\\\", "\\", ""},
        {"\\u00e9", "\xC3\xA9", ""},
        {"\xC3\xA9", "\xC3\xA9", ""},
        {"\x7F", "\x7F", ""},
        {"\x1F", "", "control character (\\u0000-\\u001F) found while parsing a string"},
        {std::string(1, '\0'), "", "control character (\\u0000-\\u001F) found while parsing a string"},
        {"\xFF", "", "invalid unicode code point"},
        {"\x80", "", "invalid unicode code point"},
    };
    for (std::size_t before = 0; before < 20; ++before) {
        for (std::size_t after : {0, 1, 7, 8, 9}) {
            for (const auto& s : specials) {
                std::string text = "\"" + std::string(before, 'a') + s.raw + std::string(after, 'b') + "\"";
                auto v = json::parse(text);
                if (s.error.empty()) {
                    ASSERT_TRUE(v.ok()) << text << ": " << v.error();
                    EXPECT_EQ(v->as_string(), std::string(before, 'a') + s.decoded + std::string(after, 'b'));
                } else {
                    ASSERT_FALSE(v.ok()) << text;
                    EXPECT_EQ(v.error(), s.error + " at line 1 column " + std::to_string(before + 2)) << text;
                }
            }
            // Cut off inside the string.
            std::string open = "\"" + std::string(before + after, 'a');
            EXPECT_EQ(outcome(json::parse(open)),
                      "EOF while parsing a string at line 1 column " + std::to_string(open.size()));
        }
    }
}

TEST(JsonSyntax, NumbersKeepTheirKind) {
    struct N { const char* text; const char* described; };
    const std::vector<N> cases = {
        {"0", "integer `0`"},
        {"5", "integer `5`"},
        {"18446744073709551615", "integer `18446744073709551615`"},
        {"-1", "integer `-1`"},
        {"-9223372036854775808", "integer `-9223372036854775808`"},
        {"-0", "floating point `-0.0`"},
        {"2.0", "floating point `2.0`"},
        {"1e3", "floating point `1000.0`"},
        {"1e2", "floating point `100.0`"},
        {"2.5", "floating point `2.5`"},
        {"0.1", "floating point `0.1`"},
        {"0.001", "floating point `0.001`"},
        {"0.00001", "floating point `0.00001`"},
        {"0.000001", "floating point `1e-6`"},
        {"1.5e-7", "floating point `1.5e-7`"},
        {"1e15", "floating point `1000000000000000.0`"},
        {"1e16", "floating point `1e16`"},
        {"1e21", "floating point `1e21`"},
        {"123.456e5", "floating point `12345600.0`"},
        {"18446744073709551616", "floating point `1.8446744073709552e19`"},
        {"-9223372036854775809", "floating point `-9.223372036854776e18`"},
        {"1e-400", "floating point `0.0`"},
        {"-1e-400", "floating point `-0.0`"},
        {"5e-324", "floating point `5e-324`"},
        {"1.7976931348623157e308", "floating point `1.7976931348623157e308`"},
    };
    for (const auto& c : cases) {
        auto v = json::parse(c.text);
        ASSERT_TRUE(v.ok()) << c.text << ": " << v.error();
        EXPECT_EQ(json::describe(*v), c.described) << c.text;
    }
}

TEST(JsonSyntax, ValuesAreDescribedInTheReaderWords) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"null", "null"},
        {"true", "boolean `true`"},
        {"false", "boolean `false`"},
        {"[1]", "sequence"},
        {"{}", "map"},
        {R"("x")", R"(string "x")"},
        {R"("say \"hi\" \\ back")", R"(string "say \"hi\" \\ back")"},
        {R"("caf\u00e9")", "string \"caf\xC3\xA9\""},
        // The echo keeps a message on one line; unlike the note files' tag
        // form, NUL is \u{0} and what lies beyond ASCII stays as it is.
        {R"("nul\u0000 \u0001\u001f\u007f \t\r\n")", R"(string "nul\u{0} \u{1}\u{1f}\u{7f} \t\r\n")"},
        {R"("nbsp\u00a0 e\u0301")", "string \"nbsp\xC2\xA0 e\xCC\x81\""},
    };
    for (const auto& [text, described] : cases) EXPECT_EQ(json::describe(*json::parse(text)), described) << text;
}

TEST(JsonSyntax, ObjectsKeepDuplicateMembersAndFindTheLast) {
    auto v = json::parse(R"({"a":1,"b":2,"a":3})");
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v->members().size(), 3u);
    EXPECT_EQ(v->find("a")->as_uint(), 3u);
    EXPECT_EQ(v->find("A"), nullptr);
    // Keys are matched after their escapes are decoded.
    EXPECT_EQ(json::parse(R"({"\u0061":7})")->find("a")->as_uint(), 7u);
}

// ------------------------------------------------------------------ record content

TEST(JsonRecords, ManifestContentRules) {
    const std::string ok_entry = R"({"noteCount":2,"lastUpdated":"2025-01-02","tags":["trade"]})";
    const std::vector<Case> cases = {
        {"well formed", with_entry(ok_entry), ""},
        {"lastUpdated missing", with_entry(R"({"noteCount":2,"tags":[]})"), ""},
        {"lastUpdated null", with_entry(R"({"noteCount":2,"lastUpdated":null,"tags":[]})"), ""},
        {"members in another order", with_entry(R"({"tags":[],"noteCount":2})"), ""},
        {"missing countries", R"({"version":"1.0","created":"x"})", "missing field `countries` at line 1 column 31"},
        {"missing version", R"({"created":"x","countries":{}})", "missing field `version`"},
        {"missing noteCount", with_entry(R"({"tags":[]})"), "missing field `noteCount`"},
        {"missing tags", with_entry(R"({"noteCount":1})"), "missing field `tags`"},
        {"key case matters", R"({"Version":"1.0","created":"x","countries":{}})", "missing field `version`"},
        {"duplicate version", R"({"version":"1.0","version":"1.0","created":"x","countries":{}})",
         "duplicate field `version`"},
        {"duplicate tags", with_entry(R"({"noteCount":1,"tags":[],"tags":[]})"), "duplicate field `tags`"},
        {"duplicate after null", with_entry(R"({"noteCount":1,"lastUpdated":null,"lastUpdated":"d","tags":[]})"),
         "duplicate field `lastUpdated`"},
        {"duplicate through an escape", R"({"version":"1.0","versio\u006e":"2","created":"x","countries":{}})",
         "duplicate field `version`"},
        {"noteCount 2.0", with_entry(R"({"noteCount":2.0,"tags":[]})"),
         "invalid type: floating point `2.0`, expected u64"},
        {"noteCount 1e3", with_entry(R"({"noteCount":1e3,"tags":[]})"),
         "invalid type: floating point `1000.0`, expected u64"},
        {"noteCount -0", with_entry(R"({"noteCount":-0,"tags":[]})"),
         "invalid type: floating point `-0.0`, expected u64"},
        {"noteCount -1", with_entry(R"({"noteCount":-1,"tags":[]})"), "invalid value: integer `-1`, expected u64"},
        {"noteCount too large", with_entry(R"({"noteCount":18446744073709551616,"tags":[]})"),
         "invalid type: floating point `1.8446744073709552e19`, expected u64"},
        {"noteCount largest", with_entry(R"({"noteCount":18446744073709551615,"tags":[]})"), ""},
        {"noteCount quoted", with_entry(R"({"noteCount":"2","tags":[]})"), "invalid type: string \"2\", expected u64"},
        {"noteCount null", with_entry(R"({"noteCount":null,"tags":[]})"), "invalid type: null, expected u64"},
        {"noteCount true", with_entry(R"({"noteCount":true,"tags":[]})"), "invalid type: boolean `true`, expected u64"},
        {"tags null", with_entry(R"({"noteCount":1,"tags":null})"), "invalid type: null, expected a sequence"},
        {"tags a string", with_entry(R"({"noteCount":1,"tags":"trade"})"),
         "invalid type: string \"trade\", expected a sequence"},
        {"tag not a string", with_entry(R"({"noteCount":1,"tags":["a",1]})"),
         "invalid type: integer `1`, expected a string"},
        {"tag null", with_entry(R"({"noteCount":1,"tags":[null]})"), "invalid type: null, expected a string"},
        {"lastUpdated a number", with_entry(R"({"noteCount":1,"lastUpdated":5,"tags":[]})"),
         "invalid type: integer `5`, expected a string"},
        {"entry a list of two", with_entry(R"([1,null])"),
         "invalid length 2, expected struct CountryStats with 3 elements"},
        {"entry null", with_entry("null"), "invalid type: null, expected struct CountryStats"},
        {"countries a list", R"({"version":"1.0","created":"x","countries":[]})",
         "invalid type: sequence, expected a map at line 1 column 43"},
        {"countries null", R"({"version":"1.0","created":"x","countries":null})",
         "invalid type: null, expected a map"},
        {"manifest a string", R"("x")", "invalid type: string \"x\", expected struct VaultManifest at line 1 column 3"},
        {"manifest null", "null", "invalid type: null, expected struct VaultManifest at line 1 column 4"},
        {"manifest a number", "5", "invalid type: integer `5`, expected struct VaultManifest"},
    };
    for (const auto& c : cases) expect_outcome(c, outcome(read_vault_manifest(c.text)));
}

TEST(JsonRecords, WrongKindsAreNamedExactly) {
    const std::vector<Case> cases = {
        {"null", with_version("null"), "invalid type: null, expected a string at line 1 column 15"},
        {"boolean", with_version("true"), "invalid type: boolean `true`, expected a string at line 1 column 15"},
        {"false", with_version("false"), "invalid type: boolean `false`, expected a string"},
        {"integer", with_version("5"), "invalid type: integer `5`, expected a string at line 1 column 12"},
        {"negative integer", with_version("-5"), "invalid type: integer `-5`, expected a string"},
        {"floating point", with_version("2.0"), "invalid type: floating point `2.0`, expected a string"},
        {"big float", with_version("1e21"), "invalid type: floating point `1e21`, expected a string"},
        {"sequence", with_version("[1,2]"), "invalid type: sequence, expected a string at line 1 column 11"},
        {"map", with_version("{}"), "invalid type: map, expected a string at line 1 column 11"},
        // A value of the wrong kind is still read far enough to name it, so
        // its own syntax errors come first.
        {"broken word", with_version("nul"), "expected ident"},
        {"broken number", with_version("-"), "invalid number"},
        {"missing value", with_version(""), "expected value"},
    };
    for (const auto& c : cases) expect_outcome(c, outcome(read_vault_manifest(c.text)));

    // The echoed text escapes its quotes and backslashes.
    EXPECT_EQ(outcome(read_vault_manifest(with_version(R"("1.0")") + "x")),
              "trailing characters at line 1 column 47");
    auto r = read_topics_manifest(R"({"version":"1.0","topics":[{"id":"a","title":"b","pinned":"say \"yes\" \\ no",)"
                                  R"("created_at":"c","updated_at":"d"}],"relations":[]})");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind(R"(invalid type: string "say \"yes\" \\ no", expected a boolean at line 1 column )", 0), 0u)
        << r.error();
}

TEST(JsonRecords, TopicsManifestContentRules) {
    const std::string topic = R"({"id":"a","title":"b","pinned":true,"created_at":"c","updated_at":"d"})";
    auto manifest = [](const std::string& topics, const std::string& relations = "") {
        return R"({"version":"1.0","topics":[)" + topics + R"(],"relations":[)" + relations + "]}";
    };
    const std::vector<Case> cases = {
        {"minimal topic", manifest(topic), ""},
        {"summary and color null", manifest(R"({"id":"a","title":"b","summary":null,"color":null,"pinned":false,)"
                                            R"("created_at":"c","updated_at":"d"})"),
         ""},
        {"pinned 0", manifest(R"({"id":"a","title":"b","pinned":0,"created_at":"c","updated_at":"d"})"),
         "invalid type: integer `0`, expected a boolean"},
        {"pinned quoted", manifest(R"({"id":"a","title":"b","pinned":"true","created_at":"c","updated_at":"d"})"),
         "invalid type: string \"true\", expected a boolean"},
        {"pinned null", manifest(R"({"id":"a","title":"b","pinned":null,"created_at":"c","updated_at":"d"})"),
         "invalid type: null, expected a boolean"},
        {"pinned missing", manifest(R"({"id":"a","title":"b","created_at":"c","updated_at":"d"})"),
         "missing field `pinned`"},
        {"topic a list of six", manifest(R"(["a","b",null,null,true,"c"])"),
         "invalid length 6, expected struct Topic with 7 elements"},
        {"topic a list of seven", manifest(R"(["a","b",null,"red",true,"c","d"])"), ""},
        {"topic a string", manifest(R"("a")"), "invalid type: string \"a\", expected struct Topic"},
        {"relation", manifest(topic, R"({"topic_id":"a","country_slug":"de","note_count":1})"), ""},
        {"relation as list", manifest(topic, R"(["a","de",1,"2025-01-02"])"), ""},
        {"relation list of three", manifest(topic, R"(["a","de",1])"),
         "invalid length 3, expected struct TopicCountryRelation with 4 elements"},
        {"relation negative count", manifest(topic, R"({"topic_id":"a","country_slug":"de","note_count":-3})"),
         "invalid value: integer `-3`, expected u64"},
        {"topics null", R"({"version":"1.0","topics":null,"relations":[]})", "invalid type: null, expected a sequence"},
        {"topics a map", R"({"version":"1.0","topics":{},"relations":[]})", "invalid type: map, expected a sequence"},
        {"missing relations", R"({"version":"1.0","topics":[]})", "missing field `relations`"},
        {"manifest list of two", R"(["1.0",[]])", "invalid length 2, expected struct TopicsManifest with 3 elements"},
        {"manifest a number", "1", "invalid type: integer `1`, expected struct TopicsManifest"},
    };
    for (const auto& c : cases) expect_outcome(c, outcome(read_topics_manifest(c.text)));

    auto read = read_topics_manifest(manifest(R"(["a","b",null,"red",true,"c","d"])"));
    ASSERT_TRUE(read.ok());
    EXPECT_FALSE(read->topics[0].summary.has_value());
    EXPECT_EQ(read->topics[0].color, "red");
}

TEST(JsonRecords, ArraysStandForRecords) {
    const std::vector<Case> cases = {
        {"three elements", R"(["1.0","2025-01-02T03:04:05+00:00",{}])", ""},
        {"with white space", " [ \"1.0\" , \"x\" , { } ] ", ""},
        {"entry as list", R"(["1.0","x",{"de":[2,null,["a"]]}])", ""},
        {"two elements", R"(["1.0","2025-01-02T03:04:05+00:00"])",
         "invalid length 2, expected struct VaultManifest with 3 elements at line 1 column 35"},
        {"no elements", "[]", "invalid length 0, expected struct VaultManifest with 3 elements at line 1 column 2"},
        {"four elements", R"(["1.0","x",{},1])", "trailing characters at line 1 column 15"},
        {"trailing comma", R"(["1.0","x",{},])", "trailing comma at line 1 column 15"},
        {"wrong order", R"(["1.0",{},"x"])", "invalid type: map, expected a string"},
        {"open", R"(["1.0","x",{})", "EOF while parsing a list"},
        {"missing comma", R"(["1.0" "x",{}])", "expected `,` or `]`"},
    };
    for (const auto& c : cases) expect_outcome(c, outcome(read_vault_manifest(c.text)));

    auto m = read_vault_manifest(R"(["1.0","x",{"de":[2,null,["a"]]}])");
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m->version, "1.0");
    EXPECT_EQ(m->created, "x");
    ASSERT_EQ(m->countries.count("de"), 1u);
    EXPECT_EQ(m->countries.at("de").note_count, 2u);
    EXPECT_FALSE(m->countries.at("de").last_updated.has_value());
    // Written back, it is an object.
    EXPECT_EQ(reply_form(*m),
              R"({"version":"1.0","created":"x","countries":{"de":{"noteCount":2,"lastUpdated":null,"tags":["a"]}}})");
}

TEST(JsonRecords, UnknownKeysAreSkippedButMustBeWellFormed) {
    auto manifest_with = [](const std::string& extra) {
        return R"({"version":"1.0",)" + extra + R"(,"created":"x","countries":{}})";
    };
    const std::vector<Case> cases = {
        {"scalar", manifest_with(R"("name":"Mine")"), ""},
        {"nested", manifest_with(R"("x":{"a":[1,2.5,-3,{"b":null}],"c":"\ud83d\ude00"})"), ""},
        {"same unknown key twice", manifest_with(R"("x":1,"x":2)"), ""},
        {"broken word", manifest_with(R"("x":nul)"), "expected ident"},
        {"broken string", manifest_with("\"x\":\"a\\qb\""), "invalid escape"},
        {"trailing comma", manifest_with(R"("x":[1,])"), "trailing comma"},
        {"bad number", manifest_with(R"("x":01)"), "invalid number"},
        {"lone surrogate", manifest_with(R"("x":"\udc00")"), "lone leading surrogate in hex escape"},
        {"in an entry", with_entry(R"({"noteCount":1,"colour":{"deep":[[]]},"tags":[]})"), ""},
    };
    for (const auto& c : cases) expect_outcome(c, outcome(read_vault_manifest(c.text)));
}

TEST(JsonRecords, LaterSlugWins) {
    auto m = read_vault_manifest(R"({"version":"1.0","created":"x","countries":{)"
                                 R"("de":{"noteCount":1,"tags":["old"]},"it":{"noteCount":5,"tags":[]},)"
                                 R"("de":{"noteCount":2,"lastUpdated":"2025-02-03","tags":["new"]}}})");
    ASSERT_TRUE(m.ok()) << m.error();
    ASSERT_EQ(m->countries.size(), 2u);
    const CountryStats& de = m->countries.at("de");
    EXPECT_EQ(de.note_count, 2u);
    EXPECT_EQ(de.last_updated, "2025-02-03");
    EXPECT_EQ(de.tags, Tags{"new"});
}

TEST(JsonRecords, ExtraTopLevelKeyIsDroppedOnRewrite) {
    auto m = read_vault_manifest("{\n  \"name\": \"My vault\",\n  \"version\": \"0.9\",\n  \"created\": \"then\",\n"
                                 "  \"countries\": {}\n}");
    ASSERT_TRUE(m.ok()) << m.error();
    // Any version text is accepted as it is.
    EXPECT_EQ(file_form(*m), "{\n  \"version\": \"0.9\",\n  \"created\": \"then\",\n  \"countries\": {}\n}");
}

TEST(JsonRecords, ErrorPositionsCountLinesAndBytes) {
    // Columns count bytes: "é" is two.
    EXPECT_EQ(outcome(read_vault_manifest("{\n  \"version\": \"\xC3\xA9\",\n  \"created\": 1")),
              "invalid type: integer `1`, expected a string at line 3 column 14");
    EXPECT_EQ(outcome(read_vault_manifest("{\r\n\"version\":\"1\",\r\n\"created\":\"x\"\r\n}")),
              "missing field `countries` at line 4 column 1");
}

TEST(JsonRecords, CountryTableReader) {
    auto t = read_country_table(R"([{"slug":"de","name":"Germany","iso2":"DE","iso3":"DE","summary":"s.",)"
                                R"("region":"Europe","subregion":"Western Europe"}])");
    ASSERT_TRUE(t.ok()) << t.error();
    ASSERT_EQ(t->size(), 1u);
    EXPECT_EQ((*t)[0].subregion, "Western Europe");
    auto bad = read_country_table(R"([{"slug":"de"}])");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().rfind("missing field `name` at ", 0), 0u);
    auto short_row = read_country_table(R"([["de","Germany"]])");
    ASSERT_FALSE(short_row.ok());
    EXPECT_EQ(short_row.error().rfind("invalid length 2, expected struct CountryMetadata with 7 elements at ", 0), 0u);
}

// ------------------------------------------------------------------ writer

TEST(JsonWriter, TextValuesAreEscapedMinimally) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "\"plain\""},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"/ \x7f", "\"/ \x7f\""},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
        {"", "\"\""},
    };
    for (const auto& [raw, written] : cases) {
        EXPECT_EQ(json::quoted(raw), written);
        // And the reader gives the text back.
        EXPECT_EQ(json::parse(written)->as_string(), raw);
    }
}

TEST(JsonWriter, BothForms) {
    auto build = [](json::Writer& w) {
        w.begin_object();
        w.key("a").uint(18446744073709551615u);
        w.key("b").begin_array().end_array();
        w.key("c").begin_object().end_object();
        w.key("d").begin_array().boolean(true).null().string("x").end_array();
        w.key("e").optional_string(std::nullopt);
        w.key("f").begin_object().key("g").uint(0).end_object();
        w.end_object();
    };
    json::Writer compact(json::Writer::Style::Compact);
    build(compact);
    EXPECT_EQ(compact.text(), R"({"a":18446744073709551615,"b":[],"c":{},"d":[true,null,"x"],"e":null,"f":{"g":0}})");
    json::Writer pretty(json::Writer::Style::Pretty);
    build(pretty);
    EXPECT_EQ(pretty.text(),
              "{\n"
              "  \"a\": 18446744073709551615,\n"
              "  \"b\": [],\n"
              "  \"c\": {},\n"
              "  \"d\": [\n"
              "    true,\n"
              "    null,\n"
              "    \"x\"\n"
              "  ],\n"
              "  \"e\": null,\n"
              "  \"f\": {\n"
              "    \"g\": 0\n"
              "  }\n"
              "}");
}

}  // namespace
