#include "main/dispatcher.h"

#include <optional>
#include <type_traits>
#include <utility>

#include "commands/metadata/countries.h"
#include "commands/topics/topic_notes.h"
#include "commands/topics/topics.h"
#include "commands/vault/activity.h"
#include "commands/vault/country_notes.h"
#include "commands/vault/images.h"
#include "commands/vault/search.h"
#include "commands/vault/vault_folder.h"
#include "main/args.h"

namespace vd {

namespace {

using namespace args;

// A command's result in the reply form; nothing is written as null.
template <class T>
Answer to_answer(Result<T>&& r) {
    if (!r) return std::move(r).release_error();
    return reply_form(r.value());
}
// Rows already in the reply form are handed on as they are.
inline Answer to_answer(Result<JsonRows>&& r) {
    if (!r) return std::move(r).release_error();
    return std::move(r.value().text);
}
inline Answer to_answer(Result<void>&& r) {
    if (!r) return std::move(r).release_error();
    return std::string("null");
}

// One request's arguments as its row reads them: one after the other, each
// by its key, until the first that cannot be read; those after it are not
// looked at. When the table is listed, each read notes its key and kind.
//
// A row pairs every key with a parameter by name: a command of several
// arguments takes one struct, and the row fills its fields with designated
// initialisers, which the compiler holds to the order of the fields and which
// run in that order. So a row hands `run` at most one value it read.
class Reader {
public:
    explicit Reader(const Context& c) : c_(c) {}

    std::string text(std::string_view key) { return take(Text{key}); }
    std::vector<std::string> texts(std::string_view key) { return take(Texts{key}); }
    std::optional<std::string> optional_text(std::string_view key) { return take(OptionalText{key}); }
    bool flag(std::string_view key) { return take(Flag{key}); }
    std::uint64_t count(std::string_view key) { return take(Count{key}); }
    // A note's editable fields as arguments of their own, one key each.
    NoteFields note_fields() {
        return args::note_fields([this](const auto& spec) { return take(spec); });
    }
    TopicNoteFields topic_note_fields() {
        return args::topic_note_fields([this](const auto& spec) { return take(spec); });
    }
    // The same fields as one object under `key`, absent when missing or null.
    std::optional<NoteFields> optional_note_fields(std::string_view key) { return take(OptionalNoteFields{key}); }
    std::optional<TopicNoteFields> optional_topic_note_fields(std::string_view key) {
        return take(OptionalTopicNoteFields{key});
    }
    // The application state, for the commands that need it (handed over last).
    AppState& state() { return c_.state; }

    // Calls the command with what was read, unless a read failed (its text
    // is the answer) or the table is only listed.
    template <class Command, class... Values>
    Answer run(Command& command, Values&&... values) {
        static_assert((0 + ... + !std::is_same_v<std::remove_cvref_t<Values>, AppState>) <= 1,
                      "a command of several arguments takes them as one struct, filled by name");
        if (c_.listing) return std::string();
        if (failure_) return std::move(*failure_);
        return to_answer(command(std::forward<Values>(values)...));
    }

private:
    template <class Spec>
    typename Spec::type take(const Spec& spec) {
        if (c_.listing) {
            c_.listing->push_back({spec.key, Spec::kind});
            return {};
        }
        if (failure_) return {};
        auto r = read(c_, spec);
        if (!r) {
            failure_ = std::move(r).release_error();
            return {};
        }
        return std::move(r).value();
    }

    const Context& c_;
    std::optional<Error> failure_;
};

struct Row {
    std::string_view name;
    Answer (*run)(Reader&);
};

// The command index: one row per command, its arguments in the order they are
// read, each key beside the field it fills. r.state() hands over the
// application state where the command needs it.
constexpr Row kCommands[] = {
    {"open_vault", [](Reader& r) { return r.run(open_vault, r.text("path"), r.state()); }},
    {"create_minimal_vault", [](Reader& r) { return r.run(create_minimal_vault, CreateMinimalVaultArgs{.destination = r.text("destination"), .vault_name = r.text("vaultName")}); }},
    {"list_countries", [](Reader& r) { return r.run(list_countries, r.state()); }},
    {"get_country_notes", [](Reader& r) { return r.run(get_country_notes, r.text("slug"), r.state()); }},
    {"get_vault_manifest", [](Reader& r) { return r.run(get_vault_manifest, r.state()); }},
    {"get_all_country_stats", [](Reader& r) { return r.run(get_all_country_stats, r.state()); }},
    {"get_country_metadata", [](Reader& r) { return r.run(get_country_metadata, r.text("slug")); }},
    {"get_all_countries_metadata", [](Reader& r) { return r.run(get_all_countries_metadata); }},
    {"add_note", [](Reader& r) { return r.run(add_note, AddNoteArgs{.country_slug = r.text("countrySlug"), .fields = r.note_fields()}, r.state()); }},
    {"update_note", [](Reader& r) { return r.run(update_note, UpdateNoteArgs{.country_slug = r.text("countrySlug"), .note_id = r.text("noteId"), .fields = r.note_fields(), .expected = r.optional_note_fields("expected")}, r.state()); }},
    {"delete_note", [](Reader& r) { return r.run(delete_note, DeleteNoteArgs{.country_slug = r.text("countrySlug"), .note_id = r.text("noteId"), .expected = r.optional_note_fields("expected")}, r.state()); }},
    {"search_notes", [](Reader& r) { return r.run(search_notes, r.text("query"), r.state()); }},
    {"get_all_topics", [](Reader& r) { return r.run(get_all_topics, r.state()); }},
    {"get_topic", [](Reader& r) { return r.run(get_topic, r.text("topicId"), r.state()); }},
    {"create_topic", [](Reader& r) { return r.run(create_topic, CreateTopicArgs{.title = r.text("title"), .summary = r.optional_text("summary"), .color = r.optional_text("color"), .country_slugs = r.texts("countrySlugs")}, r.state()); }},
    {"update_topic", [](Reader& r) { return r.run(update_topic, UpdateTopicArgs{.topic_id = r.text("topicId"), .title = r.text("title"), .summary = r.optional_text("summary"), .color = r.optional_text("color"), .pinned = r.flag("pinned")}, r.state()); }},
    {"delete_topic", [](Reader& r) { return r.run(delete_topic, r.text("topicId"), r.state()); }},
    {"add_country_to_topic", [](Reader& r) { return r.run(add_country_to_topic, TopicCountryArgs{.topic_id = r.text("topicId"), .country_slug = r.text("countrySlug")}, r.state()); }},
    {"remove_country_from_topic", [](Reader& r) { return r.run(remove_country_from_topic, TopicCountryArgs{.topic_id = r.text("topicId"), .country_slug = r.text("countrySlug")}, r.state()); }},
    {"get_topics_for_country", [](Reader& r) { return r.run(get_topics_for_country, r.text("countrySlug"), r.state()); }},
    {"add_topic_note", [](Reader& r) { return r.run(add_topic_note, AddTopicNoteArgs{.topic_id = r.text("topicId"), .fields = r.topic_note_fields()}, r.state()); }},
    {"get_topic_notes", [](Reader& r) { return r.run(get_topic_notes, r.text("topicId"), r.state()); }},
    {"update_topic_note", [](Reader& r) { return r.run(update_topic_note, UpdateTopicNoteArgs{.topic_id = r.text("topicId"), .note_id = r.text("noteId"), .fields = r.topic_note_fields(), .expected = r.optional_topic_note_fields("expected")}, r.state()); }},
    {"delete_topic_note", [](Reader& r) { return r.run(delete_topic_note, DeleteTopicNoteArgs{.topic_id = r.text("topicId"), .note_id = r.text("noteId"), .expected = r.optional_topic_note_fields("expected")}, r.state()); }},
    {"get_country_notes_with_topics", [](Reader& r) { return r.run(get_country_notes_with_topics, r.text("slug"), r.state()); }},
    {"get_all_countries_with_combined_counts", [](Reader& r) { return r.run(get_all_countries_with_combined_counts, r.state()); }},
    {"get_recent_activity", [](Reader& r) { return r.run(get_recent_activity, r.count("limit"), r.state()); }},
    {"save_note_image", [](Reader& r) { return r.run(save_note_image, SaveNoteImageArgs{.country_slug = r.text("countrySlug"), .image_data = r.text("imageData"), .filename = r.text("filename")}, r.state()); }},
    {"save_topic_image", [](Reader& r) { return r.run(save_topic_image, SaveTopicImageArgs{.topic_id = r.text("topicId"), .image_data = r.text("imageData"), .filename = r.text("filename")}, r.state()); }},
    {"delete_note_image", [](Reader& r) { return r.run(delete_note_image, NoteImageArgs{.country_slug = r.text("countrySlug"), .image_filename = r.text("imageFilename")}, r.state()); }},
    {"get_note_image", [](Reader& r) { return r.run(get_note_image, NoteImageArgs{.country_slug = r.text("countrySlug"), .image_filename = r.text("imageFilename")}, r.state()); }},
    {"get_topic_image", [](Reader& r) { return r.run(get_topic_image, TopicImageArgs{.topic_id = r.text("topicId"), .image_filename = r.text("imageFilename")}, r.state()); }},
};

}  // namespace

std::optional<Answer> dispatch_command(AppState& state, std::string_view name, const Payload& payload) {
    for (const Row& row : kCommands) {
        if (row.name != name) continue;
        const Context c{row.name, payload, state};
        Reader reader(c);
        return row.run(reader);
    }
    return std::nullopt;
}

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::vector<std::string_view> command_names() {
    std::vector<std::string_view> names;
    for (const Row& row : kCommands) names.push_back(row.name);
    return names;
}

std::vector<CommandSpec> command_table() {
    // Each row is run in listing mode, so the keys and kinds come from the
    // very calls that read them.
    const Payload none{json::Value()};
    AppState unused;
    std::vector<CommandSpec> table;
    for (const Row& row : kCommands) {
        CommandSpec spec{row.name, {}};
        const Context c{row.name, none, unused, &spec.args};
        Reader reader(c);
        (void)row.run(reader);
        table.push_back(std::move(spec));
    }
    return table;
}

std::string command_table_json() {
    json::Writer w;
    w.begin_object().key("commands").begin_array();
    for (const CommandSpec& command : command_table()) {
        w.begin_object().key("name").string(command.name).key("args").begin_array();
        for (const ArgumentSpec& a : command.args) w.begin_object().key("key").string(a.key).key("kind").string(a.kind).end_object();
        w.end_array().end_object();
    }
    w.end_array().end_object();
    return std::move(w).text();
}

}  // namespace vd
