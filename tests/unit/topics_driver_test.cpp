// Topics, topic notes, combined counts and recent activity through the
// headless driver: the command names, argument keys, reply forms and texts.
#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/json.h"
#include "test_support.h"

namespace {

using namespace vault_test;

// The same default text the direct command tests expect. The driver path reaches the same writer.
const char* kDefaultTopics = "{\n  \"version\": \"1.0\",\n  \"topics\": [],\n  \"relations\": []\n}";

// The value of `key` in a reply object's text.
std::string member(const std::string& reply, const std::string& key) {
    // Returns a marker such as "<missing id>" instead of failing when the reply is not a parseable
    // object, lacks the key, or holds a non-string. A wrong reply then shows up as a readable
    // mismatch in the comparison.
    auto v = vd::json::parse(reply);
    if (!v.ok() || !v->is_object() || !v->find(key)) return "<missing " + key + ">";
    const auto* m = v->find(key);
    return m->is_string() ? m->as_string() : "<not a string>";
}

class TopicsDriver : public ::testing::Test {
protected:
    // Builds a minimal vault in the subfolder "v" and opens it through the driver's own commands,
    // so later calls see the same state the application would. The ASSERTs end the test if either
    // step fails.
    void SetUp() override {
        vault = tmp.path() / "v";
        Reply made = d.call("create_minimal_vault", obj({{"destination", q(vault.string())}, {"vaultName", q("V")}}));
        ASSERT_TRUE(made.ok) << made;
        Reply opened = d.call("open_vault", obj({{"path", q(vault.string())}}));
        ASSERT_TRUE(opened.ok) << opened;
    }
    // Arguments default to an empty JSON object.
    Reply call(const std::string& cmd, const std::string& args = "{}") { return d.call(cmd, args); }
    // Expects a failure and returns the reply's value, which holds the error text when ok is
    // false.
    std::string err(const std::string& cmd, const std::string& args = "{}") {
        Reply r = d.call(cmd, args);
        EXPECT_FALSE(r.ok) << cmd << " " << r;
        return r.value;
    }

    TempDir tmp;
    // The driver is initialised from tmp, so tmp must stay declared above it.
    Driver d{tmp.path()};
    // Set in SetUp to the folder of the opened vault.
    stdfs::path vault;
};

// Fifteen commands, each with the smallest arguments its driver entry accepts. The JSON keys are
// camelCase, while replies use snake_case. The ids "T" and "N" need not exist for the tests that
// use this list.
const std::pair<std::string, std::string> kAllCommands[] = {
    {"get_all_topics", "{}"},
    {"get_topic", R"({"topicId":"T"})"},
    {"create_topic", R"({"title":"t","countrySlugs":[]})"},
    {"update_topic", R"({"topicId":"T","title":"t","pinned":false})"},
    {"delete_topic", R"({"topicId":"T"})"},
    {"add_country_to_topic", R"({"topicId":"T","countrySlug":"de"})"},
    {"remove_country_from_topic", R"({"topicId":"T","countrySlug":"de"})"},
    {"get_topics_for_country", R"({"countrySlug":"de"})"},
    {"add_topic_note", R"({"topicId":"T","title":"t","content":"","tags":[],"countryTargets":[]})"},
    {"get_topic_notes", R"({"topicId":"T"})"},
    {"update_topic_note", R"({"topicId":"T","noteId":"N","title":"t","content":"","tags":[],"countryTargets":[]})"},
    {"delete_topic_note", R"({"topicId":"T","noteId":"N"})"},
    {"get_country_notes_with_topics", R"({"slug":"de"})"},
    {"get_all_countries_with_combined_counts", "{}"},
    {"get_recent_activity", R"({"limit":3})"},
};

TEST(TopicsDriverNoVault, EveryCommandAnswersNoVaultOpened) {
    TempDir tmp;
    Driver d(tmp.path());
    for (const auto& [cmd, args] : kAllCommands) {
        Reply r = d.call(cmd, args);
        EXPECT_FALSE(r.ok) << cmd;
        // Every command, including the topic note and activity commands, refuses with the same
        // text.
        EXPECT_EQ(r.value, "No vault opened") << cmd;
    }
    // Nothing is written into the driver's folder when no vault is open.
    EXPECT_TRUE(stdfs::is_empty(tmp.path()));
}

TEST_F(TopicsDriver, TopicLifecycle) {
    Reply all = call("get_all_topics");
    ASSERT_TRUE(all.ok) << all;
    // An empty list replies with the JSON text "[]".
    EXPECT_EQ(all.value, "[]");
    EXPECT_EQ(slurp(vault / "topics.json"), kDefaultTopics);

    // A summary given as null is treated as absent: the reply carries no summary key. The two "de"
    // slugs are both kept.
    Reply made = call("create_topic", obj({{"title", q("Energy")}, {"summary", "null"}, {"countrySlugs", list({"de", "de"})}}));
    ASSERT_TRUE(made.ok) << made;
    std::string id = member(made.value, "id");
    std::string at = member(made.value, "created_at");
    EXPECT_EQ(made.value, "{\"id\":\"" + id + "\",\"title\":\"Energy\",\"pinned\":false,\"created_at\":\"" + at +
                              "\",\"updated_at\":\"" + at + "\"}");

    Reply got = call("get_topic", obj({{"topicId", q(id)}}));
    ASSERT_TRUE(got.ok) << got;
    // The get_topic reply adds countries and note_count after the topic's own keys. It keeps the
    // duplicate slug.
    EXPECT_EQ(got.value, "{\"id\":\"" + id + "\",\"title\":\"Energy\",\"pinned\":false,\"created_at\":\"" + at +
                             "\",\"updated_at\":\"" + at + "\",\"countries\":[\"de\",\"de\"],\"note_count\":0}");

    Reply updated = call("update_topic", obj({{"topicId", q(id)}, {"title", q("Power")}, {"summary", q("")},
                                              {"color", q("#3B82F6")}, {"pinned", "true"}}));
    ASSERT_TRUE(updated.ok) << updated;
    // Commands with no result reply with the JSON text "null".
    EXPECT_EQ(updated.value, "null");
    got = call("get_all_topics");
    // A present empty summary appears as "summary":"" in the listing, between title and colour.
    EXPECT_NE(got.value.find("\"title\":\"Power\",\"summary\":\"\",\"color\":\"#3B82F6\",\"pinned\":true"), std::string::npos)
        << got;

    EXPECT_EQ(err("get_topic", obj({{"topicId", q("01NONE")}})), "Topic 01NONE not found");
    EXPECT_EQ(err("update_topic", obj({{"topicId", q("01NONE")}, {"title", q("x")}, {"pinned", "false"}})),
              "Topic 01NONE not found");

    EXPECT_EQ(call("add_country_to_topic", obj({{"topicId", q(id)}, {"countrySlug", q("it")}})).value, "null");
    EXPECT_EQ(err("add_country_to_topic", obj({{"topicId", q(id)}, {"countrySlug", q("it")}})), "Country already in topic");
    Reply for_it = call("get_topics_for_country", obj({{"countrySlug", q("it")}}));
    ASSERT_TRUE(for_it.ok);
    // Strips the array brackets to parse the one object inside. This only works while exactly one
    // topic is listed.
    EXPECT_EQ(member(for_it.value.substr(1, for_it.value.size() - 2), "id"), id);
    EXPECT_EQ(for_it.value.find("countries"), std::string::npos);  // a Topic, not a TopicWithCountries

    // Both "de" relations go in one call, leaving only "it".
    EXPECT_EQ(call("remove_country_from_topic", obj({{"topicId", q(id)}, {"countrySlug", q("de")}})).value, "null");
    got = call("get_topic", obj({{"topicId", q(id)}}));
    EXPECT_NE(got.value.find("\"countries\":[\"it\"]"), std::string::npos) << got;

    EXPECT_EQ(call("delete_topic", obj({{"topicId", q(id)}})).value, "null");
    EXPECT_EQ(call("get_all_topics").value, "[]");
    // Deleting the topic also removes its remaining "it" relation, so the file returns to exactly
    // the default text.
    EXPECT_EQ(slurp(vault / "topics.json"), kDefaultTopics);
}

TEST_F(TopicsDriver, TopicsManifestFailures) {
    // This manifest lacks "relations", so it fails to parse.
    put(vault / "topics.json", "{\"version\":\"1.0\",\"topics\":[]}");
    for (const auto& [cmd, args] : kAllCommands) {
        if (cmd.find("topic_note") != std::string::npos) continue;  // never read topics.json
        Reply r = call(cmd, args);
        if (cmd == "get_all_countries_with_combined_counts" || cmd == "get_recent_activity") {
            EXPECT_TRUE(r.ok) << cmd << " " << r;  // go on without topics
            continue;
        }
        // rfind with position 0 is a starts-with test: the reply must begin with the parse prefix.
        EXPECT_EQ(r.value.rfind("Failed to parse topics.json: ", 0), 0u) << cmd << " " << r;
    }
    put(vault / "topics.json", "{}\xFF");
    // A byte that is not UTF-8 after a valid object fails at reading, before any parsing.
    EXPECT_EQ(err("get_all_topics"), "Failed to read topics.json: stream did not contain valid UTF-8");
    // With the whole vault folder gone, create_topic fails on writing topics.json with OS error 2.
    stdfs::remove_all(vault);
    EXPECT_EQ(err("create_topic", R"({"title":"t","countrySlugs":[]})"),
              "Failed to write topics.json: No such file or directory (os error 2)");
}

TEST_F(TopicsDriver, TopicNotesLifecycle) {
    // "T1" is not a topic in topics.json. Adding a note does not check that.
    Reply added = call("add_topic_note", obj({{"topicId", q("T1")}, {"title", q("Gas")}, {"content", q("Body")},
                                              {"tags", list({"a"})}, {"countryTargets", list({"de", "it"})}}));
    ASSERT_TRUE(added.ok) << added;
    std::string id = member(added.value, "id");
    std::string today = vd::today_date();
    // The reply key order is id, title, content, date, tags, topic_id, country_targets. The date
    // is the day the note was added.
    EXPECT_EQ(added.value, "{\"id\":\"" + id + "\",\"title\":\"Gas\",\"content\":\"Body\",\"date\":\"" + today +
                               "\",\"tags\":[\"a\"],\"topic_id\":\"T1\",\"country_targets\":[\"de\",\"it\"]}");
    // Topic notes live in their own folder, and adding one never creates topics.json.
    EXPECT_FALSE(stdfs::exists(vault / "topics.json"));

    Reply listed = call("get_topic_notes", obj({{"topicId", q("T1")}}));
    // The listing holds exactly the reply the add gave.
    EXPECT_EQ(listed.value, "[" + added.value + "]");
    EXPECT_EQ(call("get_topic_notes", obj({{"topicId", q("T2")}})).value, "[]");

    Reply updated = call("update_topic_note", obj({{"topicId", q("T1")}, {"noteId", q(id)}, {"title", q("Oil")},
                                                   {"content", q("New")}, {"tags", "[]"}, {"countryTargets", list({"it"})}}));
    EXPECT_EQ(updated.value, "null");
    // The stored form is a header between "---" lines, then a blank line, then the body. Tags and
    // targets are written as unquoted bracket lists, and the original date is kept.
    EXPECT_EQ(slurp(vault / "topics" / "T1" / (id + ".md")),
              "---\nid: " + id + "\ntitle: Oil\ndate: " + today + "\ntags: []\ntopic_id: T1\ncountry_targets: [it]\n---\n\nNew");

    std::string update_args = R"(","title":"t","content":"","tags":[],"countryTargets":[]})";
    EXPECT_EQ(err("update_topic_note", R"({"topicId":"T1","noteId":"01NONE)" + update_args), "Note 01NONE not found");
    put(vault / "topics" / "T1" / "junk.md", "not a note");
    // A file without a header cannot be updated; the reply is a parse failure rather than "not
    // found".
    EXPECT_EQ(err("update_topic_note", R"({"topicId":"T1","noteId":"junk)" + update_args), "Failed to parse existing note");
    stdfs::create_directories(vault / "topics" / "T1" / "dir.md");
    // A folder named like a note fails the read with OS error 21.
    EXPECT_EQ(err("update_topic_note", R"({"topicId":"T1","noteId":"dir)" + update_args),
              "Failed to read note: Is a directory (os error 21)");
    // The listing fails as a whole on that entry instead of skipping it.
    EXPECT_EQ(err("get_topic_notes", obj({{"topicId", q("T1")}})), "Failed to read note: Is a directory (os error 21)");
    // Deleting it fails too, with the delete wording.
    EXPECT_EQ(err("delete_topic_note", obj({{"topicId", q("T1")}, {"noteId", q("dir")}})),
              "Failed to delete note: Is a directory (os error 21)");
    stdfs::remove(vault / "topics" / "T1" / "dir.md");

    EXPECT_EQ(call("delete_topic_note", obj({{"topicId", q("T1")}, {"noteId", q(id)}})).value, "null");
    // A second delete of the same note still replies "null", so deleting a missing note is quiet.
    EXPECT_EQ(call("delete_topic_note", obj({{"topicId", q("T1")}, {"noteId", q(id)}})).value, "null");
    EXPECT_EQ(call("get_topic_notes", obj({{"topicId", q("T1")}})).value, "[]");

    // A file where a topic's folder belongs makes the listing fail with OS error 20.
    put(vault / "topics" / "T3", "a file");
    EXPECT_EQ(err("get_topic_notes", obj({{"topicId", q("T3")}})),
              "Failed to read topic notes directory: Not a directory (os error 20)");
    stdfs::remove_all(vault / "topics");
    put(vault / "topics", "a file where the folder goes");
    // The topics root itself is a file, so creating the topic folder fails. Only the prefix is
    // compared, as the OS detail may vary.
    EXPECT_EQ(err("add_topic_note", R"({"topicId":"T9","title":"t","content":"","tags":[],"countryTargets":[]})")
                  .rfind("Failed to create topic notes directory: ", 0),
              0u);
}

TEST_F(TopicsDriver, UnsafeArgumentsAreRefusedBeforeTheFileSystem) {
    auto before = tree(vault);
    // The bad values are a parent reference, either path separator, a drive-like colon form, and
    // the empty string. Each must be refused by every command that turns it into a path.
    for (std::string bad : {"..", "a/b", "a\\b", "c:", ""}) {
        SCOPED_TRACE(bad);
        // q wraps the text as a JSON string argument.
        std::string n = q(bad);
        EXPECT_FALSE(call("add_topic_note", obj({{"topicId", n}, {"title", q("")}, {"content", q("")}, {"tags", "[]"}, {"countryTargets", "[]"}})).ok);
        EXPECT_FALSE(call("get_topic_notes", obj({{"topicId", n}})).ok);
        EXPECT_FALSE(call("update_topic_note", obj({{"topicId", q("T")}, {"noteId", n}, {"title", q("")}, {"content", q("")}, {"tags", "[]"}, {"countryTargets", "[]"}})).ok);
        EXPECT_FALSE(call("delete_topic_note", obj({{"topicId", n}, {"noteId", q("N")}})).ok);
        EXPECT_FALSE(call("get_country_notes_with_topics", obj({{"slug", n}})).ok);
    }
    // A line break in the title could forge an extra header line, so it is refused with an error
    // naming the line break.
    EXPECT_NE(err("add_topic_note", obj({{"topicId", q("T")}, {"title", q("a\nid: x")}, {"content", q("")}, {"tags", "[]"}, {"countryTargets", "[]"}}))
                  .find("line break"),
              std::string::npos);
    // The vault's file tree is unchanged, so every refusal happened before anything was created.
    EXPECT_EQ(tree(vault), before);
}

TEST_F(TopicsDriver, CountryPageCountsAndActivityTogether) {
    // The topic is linked to "de" only and has a colour.
    Reply topic = call("create_topic", obj({{"title", q("Energy")}, {"color", q("#f00")}, {"countrySlugs", list({"de"})}}));
    ASSERT_TRUE(topic.ok) << topic;
    std::string tid = member(topic.value, "id");
    Reply country = call("add_note", obj({{"countrySlug", q("de")}, {"title", q("Local")}, {"content", q("c")}, {"tags", list({"x"})}}));
    ASSERT_TRUE(country.ok) << country;
    // This note names both "de" and "it", though the topic is linked only to "de".
    Reply tnote = call("add_topic_note", obj({{"topicId", q(tid)}, {"title", q("Shared")}, {"content", q("t")},
                                              {"tags", "[]"}, {"countryTargets", list({"de", "it"})}}));
    ASSERT_TRUE(tnote.ok) << tnote;
    std::string cid = member(country.value, "id"), nid = member(tnote.value, "id");

    Reply page = call("get_country_notes_with_topics", obj({{"slug", q("de")}}));
    ASSERT_TRUE(page.ok) << page;
    // Country notes are tagged with source_type "country" and the slug as source_name. Topic notes
    // carry the topic's title and colour instead.
    EXPECT_NE(page.value.find("\"source_type\":\"country\",\"source_name\":\"de\"}"), std::string::npos) << page;
    EXPECT_NE(page.value.find("\"source_type\":\"topic\",\"source_name\":\"Energy\",\"topic_color\":\"#f00\"}"), std::string::npos) << page;
    // Italy is named by the note but not linked to the topic.
    EXPECT_EQ(call("get_country_notes_with_topics", obj({{"slug", q("it")}})).value, "[]");

    Reply counts = call("get_all_countries_with_combined_counts");
    ASSERT_TRUE(counts.ok) << counts;
    // Expected rows: "de" with 2 notes (its own note plus the topic note, dated today), and "it"
    // with 1 note, counted from the topic note's targets, and a null last_updated. They come in
    // that order.
    auto rows = vd::json::parse(counts.value);
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->items().size(), 2u);
    EXPECT_EQ(rows->items()[0].find("slug")->as_string(), "de");
    EXPECT_EQ(rows->items()[0].find("note_count")->as_uint(), 2u);
    EXPECT_EQ(rows->items()[0].find("last_updated")->as_string(), vd::today_date());
    EXPECT_EQ(rows->items()[1].find("slug")->as_string(), "it");
    EXPECT_EQ(rows->items()[1].find("note_count")->as_uint(), 1u);
    EXPECT_TRUE(rows->items()[1].find("last_updated")->is_null());

    Reply recent = call("get_recent_activity", obj({{"limit", "12"}}));
    ASSERT_TRUE(recent.ok) << recent;
    std::string today = vd::today_date();
    // The topic note appears once, under "de", not once per target. The country note comes first
    // here, both notes having today's date. Country entries carry null topic name and colour.
    EXPECT_EQ(recent.value,
              "[{\"note_id\":\"" + cid + "\",\"note_title\":\"Local\",\"note_date\":\"" + today +
                  "\",\"country_slug\":\"de\",\"country_name\":\"Germany\",\"source_type\":\"country\",\"topic_name\":null,"
                  "\"topic_color\":null},{\"note_id\":\"" + nid + "\",\"note_title\":\"Shared\",\"note_date\":\"" + today +
                  "\",\"country_slug\":\"de\",\"country_name\":\"Germany\",\"source_type\":\"topic\",\"topic_name\":\"Energy\","
                  "\"topic_color\":\"#f00\"}]");
    // A limit of 0 gives an empty list.
    EXPECT_EQ(call("get_recent_activity", obj({{"limit", "0"}})).value, "[]");
    // A negative limit is refused while the arguments are decoded. The message names the argument
    // and the command.
    EXPECT_EQ(err("get_recent_activity", obj({{"limit", "-1"}})).rfind("invalid args `limit` for command `get_recent_activity`: ", 0), 0u);

    stdfs::remove_all(vault / "notes");
    put(vault / "notes", "a file");
    // With the notes folder replaced by a file, recent activity fails with OS error 20.
    EXPECT_EQ(err("get_recent_activity", obj({{"limit", "1"}})), "Failed to read notes directory: Not a directory (os error 20)");
    stdfs::remove(vault / "vault.json");
    // Combined counts also read vault.json, and fail when it is gone. That file is called the
    // manifest in the message, as distinct from topics.json.
    EXPECT_EQ(err("get_all_countries_with_combined_counts"), "Failed to read manifest: No such file or directory (os error 2)");
    put(vault / "vault.json", "[]");
    // A JSON array where an object is expected fails at parsing.
    EXPECT_EQ(err("get_all_countries_with_combined_counts").rfind("Failed to parse manifest: ", 0), 0u);
}

}  // namespace
