// A sync tool's conflict copy keeps the id of the note it copies. The
// commands that change or delete a note by its id must then refuse, rather
// than land on <id>.md when the user meant the copy (or the other way round).
#include <gtest/gtest.h>

#include "base/json.h"
#include "test_support.h"

namespace {

using namespace vault_test;

std::string country_note(const std::string& id, const std::string& title) {
    return "---\nid: " + id + "\ndate: 2026-12-16\ntitle: " + title + "\ntags: [\"a\"]\ntopic_id: \ncountry_targets: [de]\n---\n\n" +
           title + " text";
}

// What lies beside <id>.md, and whether the change by id is refused for it.
struct Neighbour {
    const char* what;
    const char* file;  // in the note's folder
    bool same_id;      // the header carries the note's id
    bool is_note;      // the file begins with "---"
    bool refused;
};

const Neighbour kNeighbours[] = {
    {"a sync tool's conflict copy", "{id}.sync-conflict-20261216-120000.md", true, true, true},
    {"a copy under any other note name", "copy of it.md", true, true, true},
    {"a copy whose name ends in .MD (no note file)", "{id}.conflict.MD", true, true, false},
    {"a copy under a text name", "{id}.md.txt", true, true, false},
    {"a file that is no note but names the id", "{id} (1).md", true, false, false},
    {"another note", "other.md", false, true, false},
};

void PrintTo(const Neighbour& n, std::ostream* os) { *os << n.what; }

std::string name_for(const char* pattern, const std::string& id) {
    std::string out = pattern;
    if (auto at = out.find("{id}"); at != std::string::npos) out.replace(at, 4, id);
    return out;
}

class ConflictCopies : public ::testing::TestWithParam<Neighbour> {
protected:
    ConflictCopies() : d(tmp.path()) {
        EXPECT_TRUE(d.call("create_minimal_vault", obj({{"destination", q("v")}, {"vaultName", q("n")}})).ok);
        EXPECT_TRUE(d.call("open_vault", obj({{"path", q("v")}})).ok);
    }
    stdfs::path vault() const { return tmp.path() / "v"; }
    std::string id_of(const Reply& r) {
        EXPECT_TRUE(r.ok) << r;
        auto v = vd::json::parse(r.value);
        return v.ok() ? v->find("id")->as_string() : "";
    }
    // Puts the neighbour beside the note `id` in `folder`.
    void place(const stdfs::path& folder, const std::string& id) {
        const Neighbour& n = GetParam();
        std::string text = country_note(n.same_id ? id : "01JOTHERNOTE0000000000000", "Copy");
        if (!n.is_note) text = "#" + text;
        put(folder / name_for(n.file, id), text);
    }

    // Refused: nothing moved, neither the note, its copy nor vault.json's
    // count and tags. Else the command did its work on <id>.md alone.
    void expect_outcome(const Reply& r, const std::string& id, const std::map<std::string, std::string>& before,
                        const stdfs::path& folder, bool updated) {
        if (GetParam().refused) {
            ASSERT_FALSE(r.ok);
            EXPECT_EQ(r.value, "Note " + id + " is stored in more than one file");
            EXPECT_EQ(tree(vault()), before);
        } else {
            EXPECT_TRUE(r.ok) << r;
            EXPECT_EQ(stdfs::exists(folder / (id + ".md")), updated);
            EXPECT_TRUE(stdfs::exists(folder / name_for(GetParam().file, id)));
        }
    }

    TempDir tmp;
    Driver d;
};

TEST_P(ConflictCopies, CountryNoteCommands) {
    struct Case {
        const char* cmd;
        std::string args;
    };
    for (bool update : {true, false}) {
        SCOPED_TRACE(update ? "update_note" : "delete_note");
        std::string id = id_of(d.call("add_note", obj({{"countrySlug", q("de")}, {"title", q("Original")},
                                                       {"content", q("x")}, {"tags", list({"a"})}})));
        place(vault() / "notes" / "de", id);
        auto before = tree(vault());
        Reply r = update ? d.call("update_note", obj({{"countrySlug", q("de")}, {"noteId", q(id)}, {"title", q("Edited")},
                                                      {"content", q("y")}, {"tags", list({"b"})}}))
                         : d.call("delete_note", obj({{"countrySlug", q("de")}, {"noteId", q(id)}}));
        expect_outcome(r, id, before, vault() / "notes" / "de", update);
    }
}

TEST_P(ConflictCopies, TopicNoteCommands) {
    Reply topic = d.call("create_topic", obj({{"title", q("Energy")}, {"summary", "null"}, {"countrySlugs", list({"de"})}}));
    std::string topic_id = id_of(topic);
    for (bool update : {true, false}) {
        SCOPED_TRACE(update ? "update_topic_note" : "delete_topic_note");
        std::string id = id_of(d.call("add_topic_note", obj({{"topicId", q(topic_id)}, {"title", q("Original")},
                                                             {"content", q("x")}, {"tags", list({})},
                                                             {"countryTargets", list({"de"})}})));
        place(vault() / "topics" / topic_id, id);
        auto before = tree(vault());
        Reply r = update ? d.call("update_topic_note", obj({{"topicId", q(topic_id)}, {"noteId", q(id)},
                                                            {"title", q("Edited")}, {"content", q("y")},
                                                            {"tags", list({})}, {"countryTargets", list({"de"})}}))
                         : d.call("delete_topic_note", obj({{"topicId", q(topic_id)}, {"noteId", q(id)}}));
        expect_outcome(r, id, before, vault() / "topics" / topic_id, update);
    }
}

INSTANTIATE_TEST_SUITE_P(Neighbours, ConflictCopies, ::testing::ValuesIn(kNeighbours),
                         [](const auto& info) { return "n" + std::to_string(info.index); });

// Without <id>.md the commands answer as before, copy or not: the copy is
// never taken for the note.
TEST(ConflictCopiesAlone, ACopyWithoutTheFileIsNotTheNote) {
    TempDir tmp;
    Driver d(tmp.path());
    ASSERT_TRUE(d.call("create_minimal_vault", obj({{"destination", q("v")}, {"vaultName", q("n")}})).ok);
    ASSERT_TRUE(d.call("open_vault", obj({{"path", q("v")}})).ok);
    const std::string id = "01JABCDEFGHJKMNPQRSTVWXYZ0";
    put(tmp.path() / "v" / "notes" / "de" / (id + ".sync-conflict-20261216-120000.md"), country_note(id, "Copy"));
    put(tmp.path() / "v" / "topics" / "T" / (id + ".sync-conflict-20261216-120000.md"), country_note(id, "Copy"));
    auto before = tree(tmp.path() / "v");
    Reply u = d.call("update_note", obj({{"countrySlug", q("de")}, {"noteId", q(id)}, {"title", q("t")},
                                         {"content", q("c")}, {"tags", list({})}}));
    EXPECT_EQ(u.value, "Note " + id + " not found");
    EXPECT_EQ(d.call("delete_note", obj({{"countrySlug", q("de")}, {"noteId", q(id)}})).value, "Note " + id + " not found");
    Reply tu = d.call("update_topic_note", obj({{"topicId", q("T")}, {"noteId", q(id)}, {"title", q("t")}, {"content", q("c")},
                                                {"tags", list({})}, {"countryTargets", list({})}}));
    EXPECT_EQ(tu.value, "Note " + id + " not found");
    EXPECT_TRUE(d.call("delete_topic_note", obj({{"topicId", q("T")}, {"noteId", q(id)}})).ok);
    EXPECT_EQ(tree(tmp.path() / "v"), before);
}

}  // namespace
