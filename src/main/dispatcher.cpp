#include "main/dispatcher.h"

#include <array>
#include <tuple>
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

// Reads the arguments one after the other, in table order, stopping at the
// first that cannot be read; then calls the command with all of them.
template <auto Command, class... Specs, std::size_t... I>
Answer call_with(const Context& c, std::index_sequence<I...>, const Specs&... specs) {
    std::tuple<std::optional<typename Specs::type>...> values;
    std::optional<Error> failure;
    [[maybe_unused]] auto take = [&](auto& slot, const auto& spec) {
        auto r = read(c, spec);
        if (!r) { failure = std::move(r).release_error(); return false; }
        slot.emplace(std::move(r).value());
        return true;
    };
    if (!(take(std::get<I>(values), specs) && ...)) return std::move(*failure);
    return to_answer(Command(std::move(*std::get<I>(values))...));
}

template <class Spec>
void list_argument(std::vector<ArgumentSpec>& out, const Spec& spec) {
    out.push_back({spec.key, Spec::kind});
}
// The application state is no argument of the page's.
inline void list_argument(std::vector<ArgumentSpec>&, const State&) {}

template <auto Command, class... Specs>
Answer call(const Context& c, const Specs&... specs) {
    if (c.listing) {
        (list_argument(*c.listing, specs), ...);
        return std::string();
    }
    return call_with<Command>(c, std::index_sequence_for<Specs...>{}, specs...);
}

struct Row {
    std::string_view name;
    Answer (*run)(const Context&);
};

// The command index: one row per command, its arguments in the order they are
// read. State{} hands over the application state where the command needs it.
constexpr Row kCommands[] = {
    {"open_vault", [](const Context& c) { return call<open_vault>(c, Text{"path"}, State{}); }},
    {"create_minimal_vault", [](const Context& c) { return call<create_minimal_vault>(c, Text{"destination"}, Text{"vaultName"}); }},
    {"list_countries", [](const Context& c) { return call<list_countries>(c, State{}); }},
    {"get_country_notes", [](const Context& c) { return call<get_country_notes>(c, Text{"slug"}, State{}); }},
    {"get_vault_manifest", [](const Context& c) { return call<get_vault_manifest>(c, State{}); }},
    {"get_all_country_stats", [](const Context& c) { return call<get_all_country_stats>(c, State{}); }},
    {"get_country_metadata", [](const Context& c) { return call<get_country_metadata>(c, Text{"slug"}); }},
    {"get_all_countries_metadata", [](const Context& c) { return call<get_all_countries_metadata>(c); }},
    {"add_note", [](const Context& c) { return call<add_note>(c, Text{"countrySlug"}, Text{"title"}, Text{"content"}, Texts{"tags"}, State{}); }},
    {"update_note", [](const Context& c) { return call<update_note>(c, Text{"countrySlug"}, Text{"noteId"}, Text{"title"}, Text{"content"}, Texts{"tags"}, State{}); }},
    {"delete_note", [](const Context& c) { return call<delete_note>(c, Text{"countrySlug"}, Text{"noteId"}, State{}); }},
    {"search_notes", [](const Context& c) { return call<search_notes>(c, Text{"query"}, State{}); }},
    {"get_all_topics", [](const Context& c) { return call<get_all_topics>(c, State{}); }},
    {"get_topic", [](const Context& c) { return call<get_topic>(c, Text{"topicId"}, State{}); }},
    {"create_topic", [](const Context& c) { return call<create_topic>(c, Text{"title"}, OptionalText{"summary"}, OptionalText{"color"}, Texts{"countrySlugs"}, State{}); }},
    {"update_topic", [](const Context& c) { return call<update_topic>(c, Text{"topicId"}, Text{"title"}, OptionalText{"summary"}, OptionalText{"color"}, Flag{"pinned"}, State{}); }},
    {"delete_topic", [](const Context& c) { return call<delete_topic>(c, Text{"topicId"}, State{}); }},
    {"add_country_to_topic", [](const Context& c) { return call<add_country_to_topic>(c, Text{"topicId"}, Text{"countrySlug"}, State{}); }},
    {"remove_country_from_topic", [](const Context& c) { return call<remove_country_from_topic>(c, Text{"topicId"}, Text{"countrySlug"}, State{}); }},
    {"get_topics_for_country", [](const Context& c) { return call<get_topics_for_country>(c, Text{"countrySlug"}, State{}); }},
    {"add_topic_note", [](const Context& c) { return call<add_topic_note>(c, Text{"topicId"}, Text{"title"}, Text{"content"}, Texts{"tags"}, Texts{"countryTargets"}, State{}); }},
    {"get_topic_notes", [](const Context& c) { return call<get_topic_notes>(c, Text{"topicId"}, State{}); }},
    {"update_topic_note", [](const Context& c) { return call<update_topic_note>(c, Text{"topicId"}, Text{"noteId"}, Text{"title"}, Text{"content"}, Texts{"tags"}, Texts{"countryTargets"}, State{}); }},
    {"delete_topic_note", [](const Context& c) { return call<delete_topic_note>(c, Text{"topicId"}, Text{"noteId"}, State{}); }},
    {"get_country_notes_with_topics", [](const Context& c) { return call<get_country_notes_with_topics>(c, Text{"slug"}, State{}); }},
    {"get_all_countries_with_combined_counts", [](const Context& c) { return call<get_all_countries_with_combined_counts>(c, State{}); }},
    {"get_recent_activity", [](const Context& c) { return call<get_recent_activity>(c, Count{"limit"}, State{}); }},
    {"save_note_image", [](const Context& c) { return call<save_note_image>(c, Text{"countrySlug"}, Text{"imageData"}, Text{"filename"}, State{}); }},
    {"save_topic_image", [](const Context& c) { return call<save_topic_image>(c, Text{"topicId"}, Text{"imageData"}, Text{"filename"}, State{}); }},
    {"delete_note_image", [](const Context& c) { return call<delete_note_image>(c, Text{"countrySlug"}, Text{"imageFilename"}, State{}); }},
    {"get_note_image", [](const Context& c) { return call<get_note_image>(c, Text{"countrySlug"}, Text{"imageFilename"}, State{}); }},
    {"get_topic_image", [](const Context& c) { return call<get_topic_image>(c, Text{"topicId"}, Text{"imageFilename"}, State{}); }},
};

}  // namespace

std::optional<Answer> dispatch_command(AppState& state, std::string_view name, const Payload& payload) {
    for (const Row& row : kCommands) {
        if (row.name == name) return row.run(Context{row.name, payload, state});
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
        (void)row.run(Context{row.name, none, unused, &spec.args});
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
