#include "commands/topics/topic_notes.h"

#include <algorithm>

#include "base/clock.h"
#include "base/fs.h"
#include "base/ulid.h"
#include "commands/vault/country_notes.h"
#include "scan/walker.h"
#include "vault/layout.h"
#include "vault/note_file.h"
#include "vault/topics_manifest.h"

namespace vd {

namespace {

std::string topic_note_file(const std::string& topic_id, const std::string& note_id) {
    return layout::note_file(layout::topic_folder(topic_id), note_id);
}

// Everything that goes onto a header line unescaped. The topic id is written
// on the topic_id line too, so it gets the same refusal as the title.
Result<void> require_header_values(const std::string& topic_id, const std::string& title, const Tags& tags,
                                   const std::vector<std::string>& targets) {
    TRY(require_single_line("topic id", topic_id));
    TRY(require_single_line("title", title));
    TRY(require_single_line_items("tag", tags));
    return require_single_line_items("country target", targets);
}

bool names_country(const NoteView& note, std::string_view slug) {
    bool named = false;
    for_each_list_item(note.country_targets, [&](std::string_view item) { named = named || item == slug; });
    return named;
}

}  // namespace

std::optional<scan::Folder> topic_notes_folder(const vault::Root& root, std::string_view topic_id) {
    if (!fs::is_plain_component(topic_id)) return std::nullopt;
    std::string folder = layout::topic_folder(topic_id);
    if (!root.exists(folder)) return std::nullopt;
    return scan::Folder{std::move(folder), "Failed to read topic notes directory: "};
}

Result<Note> add_topic_note(std::string topic_id, std::string title, std::string content, Tags tags,
                            std::vector<std::string> country_targets, AppState& state) {
    auto vault = TRY(write_vault(state));
    TRY(fs::require_plain_component("topic id", topic_id));
    TRY(require_header_values(topic_id, title, tags, country_targets));

    std::string folder = layout::topic_folder(topic_id);
    TRY(with_prefix("Failed to create topic notes directory: ", vault.root().create_dirs(folder)));
    Note note{.id = new_ulid(),
              .title = std::move(title),
              .content = std::move(content),
              .date = today_date(),
              .tags = std::move(tags),
              .topic_id = std::move(topic_id),
              .country_targets = std::move(country_targets)};
    std::string text = topic_note_text({.id = note.id,
                                        .title = note.title,
                                        .date = note.date,
                                        .tags = note.tags,
                                        .topic_id = *note.topic_id,
                                        .country_targets = note.country_targets},
                                       note.content);
    TRY(with_prefix("Failed to write note: ", vault.root().replace_file(layout::note_file(folder, note.id), text)));
    return note;
}

Result<std::vector<Note>> get_topic_notes(std::string topic_id, AppState& state) {
    auto vault = TRY(read_vault(state));
    TRY(fs::require_plain_component("topic id", topic_id));
    std::optional<scan::Folder> found = topic_notes_folder(vault.root(), topic_id);
    if (!found) return std::vector<Note>{};
    std::vector<scan::Folder> folder{std::move(*found)};
    std::vector<Note> notes = TRY(scan::collect_notes<Note>(vault.root(), folder, [](std::size_t, const NoteView& note, auto& out) {
        out.push_back(to_note(note));
    }));
    scan::sort_newest_first(notes, [](const Note& n) -> const std::string& { return n.date; });
    return notes;
}

Result<void> update_topic_note(std::string topic_id, std::string note_id, std::string title, std::string content,
                               Tags tags, std::vector<std::string> country_targets, AppState& state) {
    auto vault = TRY(write_vault(state));
    TRY(fs::require_plain_component("topic id", topic_id));
    TRY(fs::require_plain_component("note id", note_id));
    TRY(require_single_line("note id", note_id));
    TRY(require_header_values(topic_id, title, tags, country_targets));

    std::string file = topic_note_file(topic_id, note_id);
    if (!vault.root().exists(file)) return fail("Note " + note_id + " not found");
    TRY(scan::require_single_file(vault.root(), layout::topic_folder(topic_id), note_id));
    std::string old_text = TRY(with_prefix("Failed to read note: ", vault.root().read_text(file)));
    std::optional<Note> old = parse_note(old_text);
    if (!old) return fail("Failed to parse existing note");
    // Only the date of the old note survives.
    std::string text = topic_note_text({.id = note_id,
                                        .title = title,
                                        .date = old->date,
                                        .tags = tags,
                                        .topic_id = topic_id,
                                        .country_targets = country_targets},
                                       content);
    return with_prefix("Failed to write note: ", vault.root().replace_file(file, text));
}

Result<void> delete_topic_note(std::string topic_id, std::string note_id, AppState& state) {
    auto vault = TRY(write_vault(state));
    TRY(fs::require_plain_component("topic id", topic_id));
    TRY(fs::require_plain_component("note id", note_id));
    std::string file = topic_note_file(topic_id, note_id);
    if (!vault.root().exists(file)) return {};
    TRY(scan::require_single_file(vault.root(), layout::topic_folder(topic_id), note_id));
    return with_prefix("Failed to delete note: ", vault.root().remove_file(file));
}

Result<std::vector<NoteWithSource>> get_country_notes_with_topics(std::string slug, AppState& state) {
    auto vault = TRY(read_vault(state));
    TRY(fs::require_plain_component("country slug", slug));
    const vault::Root& root = vault.root();

    std::vector<scan::Folder> country{country_notes_folder(slug)};
    country[0].list_failure = "Failed to read notes directory: ";  // this command's own text for the folder
    std::vector<NoteWithSource> out;
    if (root.exists(country[0].path)) {
        out = TRY(scan::collect_notes<NoteWithSource>(root, country, [&](std::size_t, const NoteView& note, auto& rows) {
            rows.push_back(NoteWithSource{
                .note = to_note(note), .source_type = "country", .source_name = slug, .topic_color = std::nullopt});
        }));
    }

    TopicsManifest manifest = TRY(load_topics_manifest(root));
    // Relation order, duplicates included: a topic linked twice is read twice.
    std::vector<scan::Folder> folders;
    struct Source {
        const std::string* name;
        const std::optional<std::string>* color;
    };
    std::vector<Source> sources;
    const std::optional<std::string> no_color;
    for (const auto& rel : manifest.relations) {
        if (rel.country_slug != slug) continue;
        std::optional<scan::Folder> folder = topic_notes_folder(root, rel.topic_id);
        if (!folder) continue;
        auto topic = std::find_if(manifest.topics.begin(), manifest.topics.end(),
                                  [&](const Topic& t) { return t.id == rel.topic_id; });
        bool known = topic != manifest.topics.end();
        sources.push_back({known ? &topic->title : &rel.topic_id, known ? &topic->color : &no_color});
        folders.push_back(std::move(*folder));
    }
    std::vector<NoteWithSource> topic_rows =
        TRY(scan::collect_notes<NoteWithSource>(root, folders, [&](std::size_t f, const NoteView& note, auto& rows) {
            if (names_country(note, slug))
                rows.push_back(NoteWithSource{.note = to_note(note),
                                              .source_type = "topic",
                                              .source_name = *sources[f].name,
                                              .topic_color = *sources[f].color});
        }));
    for (NoteWithSource& row : topic_rows) out.push_back(std::move(row));

    scan::sort_newest_first(out, [](const NoteWithSource& n) -> const std::string& { return n.note.date; });
    return out;
}

}  // namespace vd
