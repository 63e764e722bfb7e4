// The records' two text forms: the file form of vault.json and topics.json,
// and the reply form of command results.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "models/records.h"

namespace {

using namespace vd;

// Matches a UTC stamp with an optional fraction of exactly 3, 6 or 9 digits and a "+00:00" offset.
// "2025-01-02T03:04:05.120+00:00" matches; a one-digit fraction or a "Z" suffix would not.
const std::regex kTimestamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");

// The two nullopts are the summary and colour, left absent. The reply form below omits absent
// optionals rather than writing null. The stamps are carried through as given, so the one-digit
// fraction in updated_at is never checked against kTimestamp.
Topic sample_topic() {
    return Topic{"01HZX3K6Q2W8E4R5T6Y7U8I9O0", "Energy", std::nullopt, std::nullopt, false,
                 "2025-01-02T03:04:05+00:00", "2025-01-02T03:04:06.5+00:00"};
}

// The empty second brace leaves country_targets empty, which the reply form still writes as []. A
// nullopt topic_id is omitted from that form.
Note sample_note() {
    return Note{.id = "01J0000000000000000000000A",
                .fields = {{.title = "Title", .content = "Body\nline", .tags = {"a", "b"}}, {}},
                .date = "2025-01-02",
                .topic_id = std::nullopt};
}

// The file form indents two spaces per level but keeps an empty object as "{}" on its line. The
// reply form is compact, with no spaces after colons or commas.
TEST(RecordForms, NewVaultManifestIsTheFiveLineText) {
    VaultManifest m = new_vault_manifest();
    EXPECT_EQ(m.version, "1.0");
    EXPECT_TRUE(std::regex_match(m.created, kTimestamp)) << m.created;
    EXPECT_TRUE(m.countries.empty());
    EXPECT_EQ(file_form(m), "{\n  \"version\": \"1.0\",\n  \"created\": \"" + m.created +
                                "\",\n  \"countries\": {}\n}");
    EXPECT_EQ(reply_form(m), R"({"version":"1.0","created":")" + m.created + R"(","countries":{}})");
}

// Empty arrays stay "[]" on one line in the file form, as an empty object does.
TEST(RecordForms, DefaultTopicsManifestIsTheFiveLineText) {
    TopicsManifest t = default_topics_manifest();
    EXPECT_EQ(file_form(t), "{\n  \"version\": \"1.0\",\n  \"topics\": [],\n  \"relations\": []\n}");
    EXPECT_EQ(reply_form(t), R"({"version":"1.0","topics":[],"relations":[]})");
}

// Each nesting level adds two spaces, and the tags array lists one entry per line. The vault
// manifest uses camelCase keys (noteCount, lastUpdated).
TEST(RecordForms, ManifestWithOneCountryInTheFileForm) {
    VaultManifest m{"1.0", "2025-01-02T03:04:05.120+00:00", {}};
    m.countries["de"] = CountryStats{2, "2025-01-02", {"elections", "trade"}};
    EXPECT_EQ(file_form(m),
              "{\n"
              "  \"version\": \"1.0\",\n"
              "  \"created\": \"2025-01-02T03:04:05.120+00:00\",\n"
              "  \"countries\": {\n"
              "    \"de\": {\n"
              "      \"noteCount\": 2,\n"
              "      \"lastUpdated\": \"2025-01-02\",\n"
              "      \"tags\": [\n"
              "        \"elections\",\n"
              "        \"trade\"\n"
              "      ]\n"
              "    }\n"
              "  }\n"
              "}");
    // Assigning to the same slug replaces the entry. A nullopt lastUpdated is written as null, not
    // left out, and the empty tag list collapses to "[]".
    m.countries["de"] = CountryStats{1, std::nullopt, {}};
    EXPECT_EQ(file_form(m),
              "{\n"
              "  \"version\": \"1.0\",\n"
              "  \"created\": \"2025-01-02T03:04:05.120+00:00\",\n"
              "  \"countries\": {\n"
              "    \"de\": {\n"
              "      \"noteCount\": 1,\n"
              "      \"lastUpdated\": null,\n"
              "      \"tags\": []\n"
              "    }\n"
              "  }\n"
              "}");
}

// The quote in the slug and the tab in the tag must be escaped on writing and restored on reading.
// If not, the round trip would fail or the text would not parse.
TEST(RecordForms, ManifestWithManyCountriesReadsBackInBothForms) {
    VaultManifest m{"1.0", "2025-01-02T03:04:05+00:00", {}};
    m.countries["de"] = CountryStats{2, "2025-01-02", {"elections", "trade"}};
    m.countries["it"] = CountryStats{1, "2025-01-02", {}};
    m.countries["fr\"x"] = CountryStats{0, std::nullopt, {"a\tb"}};
    // read_vault_manifest takes either form, the indented file text or the compact reply text.
    for (const std::string& text : {file_form(m), reply_form(m)}) {
        auto back = read_vault_manifest(text);
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ(back->version, m.version);
        EXPECT_EQ(back->created, m.created);
        ASSERT_EQ(back->countries.size(), 3u);
        for (const auto& [slug, stats] : m.countries) {
            ASSERT_EQ(back->countries.count(slug), 1u) << slug;
            const CountryStats& b = back->countries.at(slug);
            EXPECT_EQ(b.note_count, stats.note_count);
            EXPECT_EQ(b.last_updated, stats.last_updated);
            EXPECT_EQ(b.tags, stats.tags);
        }
    }
    // The two forms list the members in the same order.
    std::string file = file_form(m), reply = reply_form(m);
    // The test only requires the two forms to agree on order, not any particular order.
    EXPECT_EQ(file.find("\"de\"") < file.find("\"it\""), reply.find("\"de\"") < reply.find("\"it\""));
}

// Topic members sit six spaces in (depth three). The set summary is written, the absent colour is
// left out, and relation keys are snake_case with a null last_updated.
TEST(RecordForms, TopicsManifestListsTopicsAtDepthThree) {
    TopicsManifest t{"1.0", {sample_topic()}, {TopicCountryRelation{"T1", "de", 3, std::nullopt}}};
    t.topics[0].summary = "Sum";
    EXPECT_EQ(file_form(t),
              "{\n"
              "  \"version\": \"1.0\",\n"
              "  \"topics\": [\n"
              "    {\n"
              "      \"id\": \"01HZX3K6Q2W8E4R5T6Y7U8I9O0\",\n"
              "      \"title\": \"Energy\",\n"
              "      \"summary\": \"Sum\",\n"
              "      \"pinned\": false,\n"
              "      \"created_at\": \"2025-01-02T03:04:05+00:00\",\n"
              "      \"updated_at\": \"2025-01-02T03:04:06.5+00:00\"\n"
              "    }\n"
              "  ],\n"
              "  \"relations\": [\n"
              "    {\n"
              "      \"topic_id\": \"T1\",\n"
              "      \"country_slug\": \"de\",\n"
              "      \"note_count\": 3,\n"
              "      \"last_updated\": null\n"
              "    }\n"
              "  ]\n"
              "}");
    // Comparing the file forms rather than single fields covers every member, including which
    // optionals are present.
    auto back = read_topics_manifest(file_form(t));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(file_form(*back), file_form(t));
}

// Presence decides what is written. An optional holding "" is emitted, as with summary and
// topic_id, while a nullopt one is omitted.
TEST(RecordForms, ReplyFormOfEachRecord) {
    Topic topic = sample_topic();
    Topic coloured = topic;
    coloured.summary = "";
    coloured.color = "#3B82F6";
    coloured.pinned = true;
    Note note = sample_note();
    Note with_empty_topic = note;
    with_empty_topic.topic_id = "";
    with_empty_topic.fields.country_targets = {"de", "it"};
    CountryMetadata de{"de", "Germany", "DE", "DE", "Western Europe; UN member.", "Europe", "Western Europe"};

    const std::string de_members = R"("slug":"de","name":"Germany","iso2":"DE","iso3":"DE",)"
                                   R"("summary":"Western Europe; UN member.","region":"Europe","subregion":"Western Europe")";
    const std::string note_members = R"("id":"01J0000000000000000000000A","title":"Title","content":"Body\nline",)"
                                     R"("date":"2025-01-02","tags":["a","b"])";
    const std::string topic_members = R"("id":"01HZX3K6Q2W8E4R5T6Y7U8I9O0","title":"Energy","pinned":false,)"
                                      R"("created_at":"2025-01-02T03:04:05+00:00","updated_at":"2025-01-02T03:04:06.5+00:00")";

    // CountryStats keeps camelCase keys in its reply form, while CountryWithCounts further down
    // writes snake_case note_count and last_updated.
    EXPECT_EQ(reply_form(CountryStats{2, std::nullopt, {"trade"}}), R"({"noteCount":2,"lastUpdated":null,"tags":["trade"]})");
    EXPECT_EQ(reply_form(CountryStatsWithSlug{"de", CountryStats{2, std::nullopt, {"trade"}}}),
              R"({"slug":"de","noteCount":2,"lastUpdated":null,"tags":["trade"]})");
    EXPECT_EQ(reply_form(de), "{" + de_members + "}");
    EXPECT_EQ(reply_form(topic), "{" + topic_members + "}");
    EXPECT_EQ(reply_form(coloured),
              R"({"id":"01HZX3K6Q2W8E4R5T6Y7U8I9O0","title":"Energy","summary":"","color":"#3B82F6","pinned":true,)"
              R"("created_at":"2025-01-02T03:04:05+00:00","updated_at":"2025-01-02T03:04:06.5+00:00"})");
    EXPECT_EQ(reply_form(TopicCountryRelation{"T", "de", 1, "2025-01-02"}),
              R"({"topic_id":"T","country_slug":"de","note_count":1,"last_updated":"2025-01-02"})");
    // country_targets is written even when empty; topic_id appears only once it holds a value.
    EXPECT_EQ(reply_form(note), "{" + note_members + R"(,"country_targets":[]})");
    EXPECT_EQ(reply_form(with_empty_topic), "{" + note_members + R"(,"topic_id":"","country_targets":["de","it"]})");
    // A NoteWithSource adds source_type and source_name after the note's members. topic_color is
    // left out when nullopt and written when set.
    EXPECT_EQ(reply_form(NoteWithSource{note, "country", "Germany", std::nullopt}),
              "{" + note_members + R"(,"country_targets":[],"source_type":"country","source_name":"Germany"})");
    EXPECT_EQ(reply_form(NoteWithSource{with_empty_topic, "topic", "Energy", "#fff"}),
              "{" + note_members +
                  R"(,"topic_id":"","country_targets":["de","it"],"source_type":"topic","source_name":"Energy",)"
                  R"("topic_color":"#fff"})");
    EXPECT_EQ(reply_form(TopicWithCountries{topic, {"de"}, 4}),
              "{" + topic_members + R"(,"countries":["de"],"note_count":4})");
    EXPECT_EQ(reply_form(CountryWithCounts{de, 3, std::nullopt, {}}),
              "{" + de_members + R"(,"note_count":3,"last_updated":null,"tags":[]})");
    // SearchResult takes its tags from this array of string_view, declared before the call that
    // reads it.
    const std::string_view tags[] = {"x"};
    EXPECT_EQ(reply_form(SearchResult{"de", "Germany", "N", "T", "2025-01-02", "…snip…", tags}),
              R"({"country_slug":"de","country_name":"Germany","note_id":"N","note_title":"T",)"
              R"("note_date":"2025-01-02","snippet":"…snip…","tags":["x"]})");
    // Unlike Note and Topic, ActivityItem writes absent topic_name and topic_color as null. An
    // empty colour is written as "".
    EXPECT_EQ(reply_form(ActivityItem{"N", "T", "2025-01-02", "de", "Germany", "country", std::nullopt, std::nullopt}),
              R"({"note_id":"N","note_title":"T","note_date":"2025-01-02","country_slug":"de",)"
              R"("country_name":"Germany","source_type":"country","topic_name":null,"topic_color":null})");
    EXPECT_EQ(reply_form(ActivityItem{"N", "T", "d", "de", "Germany", "topic", "Energy", ""}),
              R"({"note_id":"N","note_title":"T","note_date":"d","country_slug":"de",)"
              R"("country_name":"Germany","source_type":"topic","topic_name":"Energy","topic_color":""})");
}

// A plain string's reply form is a JSON string. Its quotes are escaped, while "/" is left as is.
TEST(RecordForms, ListsAndTexts) {
    EXPECT_EQ(reply_form(std::vector<Topic>{}), "[]");
    EXPECT_EQ(reply_form(std::vector<std::string>{"de", "it"}), R"(["de","it"])");
    EXPECT_EQ(reply_form(std::string("Opened vault at /a \"b\"")), R"("Opened vault at /a \"b\"")");
    // A default CountryStats gives noteCount 0, lastUpdated null and tags [].
    EXPECT_EQ(reply_form(std::vector<CountryStatsWithSlug>{{"a", {}}, {"b", {1, "d", {}}}}),
              R"([{"slug":"a","noteCount":0,"lastUpdated":null,"tags":[]},)"
              R"({"slug":"b","noteCount":1,"lastUpdated":"d","tags":[]}])");
}

TEST(RecordForms, TagEscapesInBothForms) {
    VaultManifest m{"1.0", "t", {}};
    m.countries["de"] = CountryStats{1, std::nullopt, {"a\tb\x01/c\xC3\xA9"}};
    const std::string written = "\"a\\tb\\u0001/c\xC3\xA9\"";
    EXPECT_NE(file_form(m).find("        " + written + "\n"), std::string::npos) << file_form(m);
    EXPECT_NE(reply_form(m).find("[" + written + "]"), std::string::npos) << reply_form(m);
    auto back = read_vault_manifest(file_form(m));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->countries.at("de").tags, m.countries.at("de").tags);
}

// Changing the copy's topic title and setting its colour leaves the original's title at "Energy"
// and its colour absent.
TEST(RecordForms, CopiesAreDeep) {
    TopicsManifest a{"1.0", {sample_topic()}, {}};
    TopicsManifest b = a;
    b.topics[0].title = "Changed";
    b.topics[0].color = "red";
    EXPECT_EQ(a.topics[0].title, "Energy");
    EXPECT_FALSE(a.topics[0].color.has_value());
}

}  // namespace
