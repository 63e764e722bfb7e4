// A change or removal of a note that names the fields the page was shown
// (`expected`) goes through only while the note's file still holds them; a
// file changed meanwhile by another device or program is left exactly as it
// is, and so is vault.json. Without `expected` the commands are unconditional.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "base/json.h"
#include "test_support.h"

namespace {

using namespace vault_test;

// What another device does to the note's file between the page's showing and
// its save.
struct Mutation {
    const char* what;
    std::function<void(const stdfs::path&)> apply;  // given the note's file
};

// A text replaced in the file, written anew as a sync tool writes: another
// file renamed over the note's name.
std::function<void(const stdfs::path&)> edit(std::string from, std::string to) {
    return [from, to](const stdfs::path& file) {
        std::string text = slurp(file);
        std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from << " in " << text;
        text.replace(at, from.size(), to);
        put(file.string() + ".incoming", text);
        stdfs::rename(file.string() + ".incoming", file);
    };
}

enum class Send { Shown, Nothing, Null };
// What the command did: changed or removed the note, refused it as changed
// on disk, answered that it is not there, or did nothing and said nothing.
enum class Outcome { Done, Refused, NotFound, Quiet };

struct Case {
    const char* what;
    Mutation mutation;
    Send send;
    // By command: update_note, delete_note, update_topic_note, delete_topic_note.
    Outcome outcome[4];
};

using O = Outcome;
const Case kCases[] = {
    {"unchanged", {"nothing", nullptr}, Send::Shown, {O::Done, O::Done, O::Done, O::Done}},
    {"rewritten with the same fields", {"a line break after the text", edit("Body text", "Body text\n\n")}, Send::Shown,
     {O::Done, O::Done, O::Done, O::Done}},
    {"text changed", {"the text edited", edit("Body text", "Body text, edited elsewhere")}, Send::Shown,
     {O::Refused, O::Refused, O::Refused, O::Refused}},
    {"title changed", {"the title edited", edit("title: Original", "title: Renamed")}, Send::Shown,
     {O::Refused, O::Refused, O::Refused, O::Refused}},
    {"tags changed", {"a tag added", edit("tags: [", "tags: [c, ")}, Send::Shown,
     {O::Refused, O::Refused, O::Refused, O::Refused}},
    // A country note's targets are its folder's slug, never edited on the page.
    {"countries changed", {"a country added", edit("country_targets: [", "country_targets: [it, ")}, Send::Shown,
     {O::Done, O::Done, O::Refused, O::Refused}},
    {"file gone", {"the file removed", [](const stdfs::path& f) { stdfs::remove(f); }}, Send::Shown,
     {O::NotFound, O::NotFound, O::NotFound, O::Quiet}},
    {"not a note any more", {"its first line changed", edit("---\n", "# ---\n")}, Send::Shown,
     {O::Refused, O::Refused, O::Refused, O::Refused}},
    {"no expected", {"the text edited", edit("Body text", "Body text, edited elsewhere")}, Send::Nothing,
     {O::Done, O::Done, O::Done, O::Done}},
    {"expected null", {"the text edited", edit("Body text", "Body text, edited elsewhere")}, Send::Null,
     {O::Done, O::Done, O::Done, O::Done}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

struct Stamp {
    std::string bytes;
    ino_t ino = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const Stamp&) const = default;
};

Stamp stamp(const stdfs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return {slurp(p), st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

class ChangedOnDisk : public ::testing::TestWithParam<Case> {
protected:
    ChangedOnDisk() : d(tmp.path()) {
        EXPECT_TRUE(d.call("create_minimal_vault", obj({{"destination", q("v")}, {"vaultName", q("n")}})).ok);
        EXPECT_TRUE(d.call("open_vault", obj({{"path", q("v")}})).ok);
    }
    stdfs::path vault() const { return tmp.path() / "v"; }

    // The note as the page lists it: the object of the listing's first note.
    vd::json::Value listed(const std::string& cmd, const std::string& args) {
        Reply r = d.call(cmd, args);
        EXPECT_TRUE(r.ok) << r;
        auto v = vd::json::parse(r.value);
        EXPECT_TRUE(v.ok() && v->is_array() && v->items().size() == 1) << r;
        return v.ok() && !v->items().empty() ? v->items()[0] : vd::json::Value();
    }

    // The `expected` member as the page sends it, from the listed note.
    std::string expected_member(const vd::json::Value& note, bool topic) {
        auto texts = [](const vd::json::Value* v) {
            std::string out = "[";
            for (const auto& item : v->items()) out += (out.size() > 1 ? "," : "") + q(item.as_string());
            return out + "]";
        };
        std::string fields = obj({{"title", q(note.find("title")->as_string())},
                                  {"content", q(note.find("content")->as_string())},
                                  {"tags", texts(note.find("tags"))}});
        if (topic) fields.insert(fields.size() - 1, ",\"countryTargets\":" + texts(note.find("country_targets")));
        switch (GetParam().send) {
            case Send::Shown: return ",\"expected\":" + fields;
            case Send::Null: return ",\"expected\":null";
            case Send::Nothing: return "";
        }
        return "";
    }

    // Runs one command on a note made for it, after the mutation, and checks
    // the answer, the note's file and vault.json.
    void check(int command) {
        const bool topic = command >= 2, update = command % 2 == 0;
        const Case& c = GetParam();
        SCOPED_TRACE(std::string(topic ? "topic note " : "country note ") + (update ? "update" : "delete"));
        const std::string tags = list({"b", "a"});
        std::string id, args, folder;
        vd::json::Value shown;
        if (topic) {
            Reply added = d.call("add_topic_note", obj({{"topicId", q("T")}, {"title", q("Original")}, {"content", q("Body text")},
                                                        {"tags", tags}, {"countryTargets", list({"de", "fr"})}}));
            ASSERT_TRUE(added.ok) << added;
            shown = listed("get_topic_notes", obj({{"topicId", q("T")}}));
            folder = "topics/T";
            args = "{\"topicId\":\"T\"";
        } else {
            Reply added = d.call("add_note", obj({{"countrySlug", q("de")}, {"title", q("Original")},
                                                  {"content", q("Body text")}, {"tags", tags}}));
            ASSERT_TRUE(added.ok) << added;
            shown = listed("get_country_notes", obj({{"slug", q("de")}}));
            folder = "notes/de";
            args = "{\"countrySlug\":\"de\"";
        }
        id = shown.find("id")->as_string();
        args += ",\"noteId\":" + q(id);
        if (update) {
            args += ",\"title\":\"Mine\",\"content\":\"My text\",\"tags\":[\"m\"]";
            if (topic) args += ",\"countryTargets\":[\"it\"]";
        }
        args += expected_member(shown, topic) + "}";

        const stdfs::path file = vault() / folder / (id + ".md");
        if (c.mutation.apply) c.mutation.apply(file);
        const bool there = stdfs::exists(file);
        const std::string on_disk = there ? slurp(file) : "";
        const Stamp manifest = stamp(vault() / "vault.json");

        Reply r = d.call(update ? (topic ? "update_topic_note" : "update_note") : (topic ? "delete_topic_note" : "delete_note"),
                         args);
        const Outcome outcome = c.outcome[command];
        switch (outcome) {
            case Outcome::Done:
                EXPECT_TRUE(r.ok) << r;
                if (update) EXPECT_NE(slurp(file).find("\ntitle: Mine\n"), std::string::npos) << slurp(file);
                else EXPECT_FALSE(stdfs::exists(file));
                break;
            case Outcome::Refused:
                EXPECT_EQ(r.value, "Note " + id + " was changed on disk since it was read") << r;
                EXPECT_FALSE(r.ok);
                EXPECT_EQ(slurp(file), on_disk);
                break;
            case Outcome::NotFound:
                EXPECT_EQ(r.value, "Note " + id + " not found") << r;
                EXPECT_FALSE(r.ok);
                EXPECT_FALSE(stdfs::exists(file));
                break;
            case Outcome::Quiet:
                EXPECT_TRUE(r.ok) << r;
                EXPECT_FALSE(stdfs::exists(file));
                break;
        }
        // Only a country note that was changed or removed touches vault.json.
        if (outcome == Outcome::Done && !topic) EXPECT_NE(stamp(vault() / "vault.json"), manifest);
        else EXPECT_EQ(stamp(vault() / "vault.json"), manifest);
        // Nothing is left behind beside the note, whatever the outcome.
        for (const auto& e : entries_of(vault() / folder))
            EXPECT_EQ(e.filename().string(), id + ".md") << "left in " << folder;
        stdfs::remove_all(vault() / folder);
    }

    TempDir tmp;
    Driver d;
};

TEST_P(ChangedOnDisk, UpdateNote) { check(0); }
TEST_P(ChangedOnDisk, DeleteNote) { check(1); }
TEST_P(ChangedOnDisk, UpdateTopicNote) { check(2); }
TEST_P(ChangedOnDisk, DeleteTopicNote) { check(3); }

INSTANTIATE_TEST_SUITE_P(Cases, ChangedOnDisk, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.what;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// `expected` is read last, as an object of exactly the fields, each of its
// kind; anything else fails the request before the command runs.
TEST(ExpectedArgument, IsReadLastAndOnlyAsAnObjectOfTheFields) {
    TempDir tmp;
    Driver d(tmp.path());
    struct Row {
        const char* cmd;
        std::string args;  // the members after the note's own arguments
        std::string error;
    };
    const std::string note = R"({"countrySlug":"de","noteId":"N","title":"t","content":"c","tags":[])";
    const std::string topic_note = R"({"topicId":"T","noteId":"N","title":"t","content":"c","tags":[],"countryTargets":[])";
    const std::string fields = R"("title":"t","content":"c","tags":[])";
    const Row rows[] = {
        {"update_note", note + R"(,"expected":"t"})", "invalid type: string \"t\", expected a map"},
        {"update_note", note + R"(,"expected":[]})", "invalid type: sequence, expected a map"},
        {"delete_note", R"({"countrySlug":"de","noteId":"N","expected":false})", "invalid type: boolean `false`, expected a map"},
        {"update_note", note + R"(,"expected":{"title":"t","tags":[]}})", "missing field `content`"},
        {"update_note", note + R"(,"expected":{"title":1,"content":"c","tags":[]}})",
         "invalid type: integer `1`, expected a string"},
        {"update_note", note + R"(,"expected":{"title":"t","content":"c","tags":"a"}})",
         "invalid type: string \"a\", expected a sequence"},
        {"update_note", note + R"(,"expected":{"title":"t","content":"c","tags":[1]}})",
         "invalid type: integer `1`, expected a string"},
        {"update_note", note + R"(,"expected":{"title":"t","title":"u","content":"c","tags":[]}})", "duplicate field `title`"},
        {"update_note", note + R"(,"expected":{)" + fields + R"(,"countryTargets":[]}})",
         "unknown field `countryTargets`, expected one of `title`, `content`, `tags`"},
        {"update_topic_note", topic_note + R"(,"expected":{)" + fields + "}}", "missing field `countryTargets`"},
        {"delete_topic_note", R"({"topicId":"T","noteId":"N","expected":{)" + fields + R"(,"countryTargets":[],"x":0}})",
         "unknown field `x`, expected one of `title`, `content`, `tags`, `countryTargets`"},
    };
    for (const Row& row : rows) {
        Reply r = d.call(row.cmd, row.args);
        EXPECT_EQ(r.value, "invalid args `expected` for command `" + std::string(row.cmd) + "`: " + row.error) << row.args;
    }
    // The arguments before it are read first, and a well-formed `expected`
    // lets the command run (here to its vault check).
    EXPECT_EQ(d.call("update_note", R"({"countrySlug":"de","noteId":"N","title":2,"expected":[]})").value,
              "invalid args `title` for command `update_note`: invalid type: integer `2`, expected a string");
    EXPECT_EQ(d.call("update_note", note + R"(,"expected":{)" + fields + "}}").value, "No vault opened");
    EXPECT_EQ(d.call("update_topic_note", topic_note + R"(,"expected":{)" + fields + R"(,"countryTargets":["de"]}})").value,
              "No vault opened");
}

}  // namespace
