// The note-file reader, the two list forms and the three templates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vault/note_file.h"

namespace {

using vd::Note;
using vd::parse_note;
using Items = std::vector<std::string>;

// Tags are written quoted but read back raw, so the quotes stay in each item; country_targets is
// written unquoted and so round-trips as given.
TEST(NoteFile, NewCountryNoteExampleReadsBack) {
    const Items targets{"de"};
    const vd::NoteFields fields{.title = "Elections", .content = "Text", .tags = {"a", "b"}};
    // Designated initializers fill the template's argument struct; fields left unset keep their
    // defaults.
    std::string text = vd::new_country_note_text(
        {.id = "01JABCDEFGHJKMNPQRSTVWXYZ0", .fields = fields, .date = "2025-03-01", .country_targets = targets});
    EXPECT_EQ(text,
              "---\nid: 01JABCDEFGHJKMNPQRSTVWXYZ0\ndate: 2025-03-01\ntitle: Elections\ntags: [\"a\", \"b\"]\n"
              "topic_id: \ncountry_targets: [de]\n---\n\nText");
    auto note = parse_note(text);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->id, "01JABCDEFGHJKMNPQRSTVWXYZ0");
    EXPECT_EQ(note->date, "2025-03-01");
    EXPECT_EQ(note->fields.title, "Elections");
    EXPECT_EQ(note->fields.tags, (Items{"\"a\"", "\"b\""}));
    // "topic_id: " with a trailing space counts as present with an empty value, so the optional is
    // engaged.
    ASSERT_TRUE(note->topic_id);
    EXPECT_EQ(*note->topic_id, "");
    EXPECT_EQ(note->fields.country_targets, Items{"de"});
    EXPECT_EQ(note->fields.content, "Text");
}

// The rewritten template has no topic_id or country_targets line, so reading gives no topic id and
// no targets.
TEST(NoteFile, RewrittenAndTopicTemplates) {
    const vd::NoteFields plain{.title = "T", .content = "Body", .tags = {}};
    std::string rewritten = vd::rewritten_country_note_text({.id = "N1", .fields = plain, .date = "2025-01-01"});
    EXPECT_EQ(rewritten, "---\nid: N1\ndate: 2025-01-01\ntitle: T\ntags: []\n---\n\nBody");
    auto r = parse_note(rewritten);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->topic_id);
    EXPECT_TRUE(r->fields.country_targets.empty());
    EXPECT_TRUE(r->fields.tags.empty());

    const Items topic_targets{"de", "fr"};
    const vd::NoteFields topic_fields{.title = "Title", .content = "C", .tags = {"x", "y z"}};
    std::string topic = vd::topic_note_text(
        {.id = "N2", .fields = topic_fields, .date = "2025-02-02", .topic_id = "T9", .country_targets = topic_targets});
    // The topic template puts title before date and writes tags as a plain list, so "y z" stays
    // one item and reads back unchanged.
    EXPECT_EQ(topic, "---\nid: N2\ntitle: Title\ndate: 2025-02-02\ntags: [x, y z]\ntopic_id: T9\n"
                     "country_targets: [de, fr]\n---\n\nC");
    auto t = parse_note(topic);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->fields.tags, (Items{"x", "y z"}));
    EXPECT_EQ(t->topic_id, "T9");
    EXPECT_EQ(t->fields.country_targets, (Items{"de", "fr"}));
    const vd::NoteFields empty{.title = "", .content = "", .tags = {}};
    // Unset date and targets default to empty, yet every header line is still written.
    EXPECT_EQ(vd::topic_note_text({.id = "N", .fields = empty}),
              "---\nid: N\ntitle: \ndate: \ntags: []\ntopic_id: \ncountry_targets: []\n---\n\n");
}

TEST(NoteFile, QuotedListEscapes) {
    struct Case {
        std::string item, written;
    };
    const Case cases[] = {
        {"a", "\"a\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"tab\there", "\"tab\\there\""},
        {"cr\rlf\n", "\"cr\\rlf\\n\""},
        {std::string("nul\0x", 5), "\"nul\\0x\""},
        {"\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\""},
        {"it's a space", "\"it's a space\""},
        {"nbsp\u00a0", "\"nbsp\\u{a0}\""},
        {"e\u0301", "\"e\\u{301}\""},              // combining acute: Grapheme_Extend
        {"\u200b\u2028\u2029", "\"\\u{200b}\\u{2028}\\u{2029}\""},  // format, line and paragraph separators
        {"\u3000", "\"\\u{3000}\""},               // ideographic space
        {"\ue000", "\"\\u{e000}\""},               // private use
        {"\U000e0001", "\"\\u{e0001}\""},           // language tag: format
        {"\U0010ffff", "\"\\u{10ffff}\""},          // unassigned (noncharacter)
        {"Ærø Straße Ελλάδα 日本 🎉", "\"Ærø Straße Ελλάδα 日本 🎉\""},
    };
    for (const auto& c : cases) EXPECT_EQ(vd::quoted_list({c.item}), "[" + c.written + "]") << c.item;
    EXPECT_EQ(vd::quoted_list({}), "[]");
    EXPECT_EQ(vd::quoted_list({"a", "b"}), "[\"a\", \"b\"]");
    EXPECT_EQ(vd::plain_list({}), "[]");
    // plain_list writes items exactly as given, so a quote inside an item stays bare.
    EXPECT_EQ(vd::plain_list({"a\"", "b"}), "[a\", b]");
}

// trim_list_brackets strips every "[" and "]" at either end ("]a[" gives "a"), but a leading space
// stops the trim at the front. parse_list_value then splits on every comma, trims Unicode
// whitespace from each item and drops the empty ones.
TEST(NoteFile, ListValueRule) {
    struct Case {
        std::string value;
        Items items;
    };
    const Case cases[] = {
        {"[]", {}},
        {"[a, b]", {"a", "b"}},
        {"[[a]]", {"a"}},
        {"]a[", {"a"}},
        {" [a]", {"[a"}},                    // a space before the bracket stops the trim
        {"[a [b] c]", {"a [b] c"}},
        {"[\"a,b\"]", {"\"a", "b\""}},        // a comma always splits
        {"[ ,, a ,\u00a0,\u3000b\u2003]", {"a", "b"}},
        {"[\"\\\"q\\\\\"]", {"\"\\\"q\\\\\""}},  // escapes stay as stored
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vd::parse_list_value(vd::trim_list_brackets(c.value)), c.items) << c.value;
}

// Text is a note only if its first line is exactly "---"; a byte-order mark, a trailing space, a
// leading newline or space, or a wrong number of dashes all fail, and so does empty text.
TEST(NoteFile, NotANote) {
    const std::string cases[] = {"", "\xEF\xBB\xBF---\nid: x\n", "--- \nid: x", "\n---\n", " ---\n", "--", "----",
                                 "title: x\n---\n"};
    for (const auto& text : cases) EXPECT_FALSE(parse_note(text)) << text;
}

// A header key matches only in its exact lower-case form followed by ": " at the line start, and
// the value is everything after that one space. A later duplicate wins, CRLF ends a line, a lone
// CR does not, and a value of " [a]" keeps its bracket as "[a".
TEST(NoteFile, HeaderLineRules) {
    struct Case {
        std::string text;
        std::string id, title, date;
        std::optional<std::string> topic_id;
        Items tags;
        std::string content;
    };
    const Case cases[] = {
        {"---", "", "", "", std::nullopt, {}, ""},
        {"---\n", "", "", "", std::nullopt, {}, ""},
        {"---\r\nid: A\r\ntitle: B\r\n---\r\n\r\nline1\r\nline2\r\n", "A", "B", "", std::nullopt, {}, "line1\nline2"},
        {"---\ntitle:  two\n", "", " two", "", std::nullopt, {}, ""},
        {"---\ntitle: trail \n---\n", "", "trail ", "", std::nullopt, {}, ""},
        {"---\nTitle: x\ntitle:y\n title: z\n---\n", "", "", "", std::nullopt, {}, ""},
        {"---\ndate: 1\ndate: 2\ntags: [a]\ntags: [b, c]\n---\n", "", "", "2", std::nullopt, {"b", "c"}, ""},
        {"---\ntags:  [a]\n---\n", "", "", "", std::nullopt, {"[a"}, ""},
        {"---\ntopic_id: \n---\n", "", "", "", std::string(""), {}, ""},
        {"---\ntopic_id:\n---\n", "", "", "", std::nullopt, {}, ""},
        {"---\nid: a\rb\n---\n", "a\rb", "", "", std::nullopt, {}, ""},  // a lone CR is a character
        // No closing line: everything is header, the content empty.
        {"---\nid: X\nbody text\ntitle: late\n", "X", "late", "", std::nullopt, {}, ""},
        // The body: leading blank lines, indentation and trailing space go; an
        // inner fence stays.
        {"---\nid: X\n---\n\n\n  first\n---\nlast \n\n\t", "X", "", "", std::nullopt, {}, "first\n---\nlast"},
        {"---\n---\n\u00a0\u2003body\u3000", "", "", "", std::nullopt, {}, "body"},
        {"---\n---", "", "", "", std::nullopt, {}, ""},
        {"---\n---\r", "", "", "", std::nullopt, {}, ""},
        {"---\n---\r\nx\ry\r", "", "", "", std::nullopt, {}, "x\ry"},
    };
    for (const auto& c : cases) {
        auto note = parse_note(c.text);
        ASSERT_TRUE(note) << c.text;
        EXPECT_EQ(note->id, c.id) << c.text;
        EXPECT_EQ(note->fields.title, c.title) << c.text;
        EXPECT_EQ(note->date, c.date) << c.text;
        EXPECT_EQ(note->topic_id, c.topic_id) << c.text;
        EXPECT_EQ(note->fields.tags, c.tags) << c.text;
        EXPECT_EQ(note->fields.content, c.content) << c.text;
    }
}

// Because the header is parsed line by line and later keys win, a newline in the title adds a line
// that overrides the id: "A" becomes "B".
TEST(NoteFile, LineBreakInTitleWouldAddHeaderLines) {
    // Why writers refuse such titles: the rest reads as a header line.
    const vd::NoteFields fields{.title = "T\nid: B", .content = "c", .tags = {}};
    auto note = parse_note(vd::rewritten_country_note_text({.id = "A", .fields = fields, .date = "d"}));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->fields.title, "T");
    EXPECT_EQ(note->id, "B");

    // The error names the field as "Invalid <field>: must not contain a line break", and either CR
    // or LF counts as a break.
    EXPECT_TRUE(vd::require_single_line("title", "plain title"));
    for (std::string bad : {"a\nb", "a\rb", "\n", "x\r"}) {
        auto r = vd::require_single_line("title", bad);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Invalid title: must not contain a line break");
    }
    // The items form fails if any one item holds a break.
    EXPECT_FALSE(vd::require_single_line_items("tag", {"ok", "b\nad"}));
}

}  // namespace
