#include "commands/topics/topic_notes.h"

#include <algorithm>

#include "base/clock.h"
#include "base/fs.h"
#include "base/ulid.h"
#include "vault/topics_manifest.h"
#include "vault/note_file.h"

namespace vd {

namespace {

fs::Path topic_folder(const fs::Path& vault, const std::string& topic_id) { return vault / "topics" / topic_id; }
fs::Path topic_note_file(const fs::Path& vault, const std::string& topic_id, const std::string& note_id) {
    return topic_folder(vault, topic_id) / (note_id + ".md");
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

// Newest first by date compared as bytes; equal dates keep the walk order.
template <class T, class DateOf>
void sort_newest_first(std::vector<T>& items, DateOf date_of) {
    std::stable_sort(items.begin(), items.end(),
                     [&](const T& a, const T& b) { return date_of(a) > date_of(b); });
}

bool names_country(const Note& note, const std::string& slug) {
    return std::find(note.country_targets.begin(), note.country_targets.end(), slug) != note.country_targets.end();
}

}  // namespace

Result<Note> add_topic_note(std::string topic_id, std::string title, std::string content, Tags tags,
                            std::vector<std::string> country_targets, AppState& state) {
    auto vault = TRY(write_vault(state));
    TRY(fs::require_plain_component("topic id", topic_id));
    TRY(require_header_values(topic_id, title, tags, country_targets));

    fs::Path folder = topic_folder(vault.folder(), topic_id);
    TRY(with_prefix("Failed to create topic notes directory: ", fs::create_dirs(folder)));
    Note note{new_ulid(), std::move(title), std::move(content), today_date(), std::move(tags), std::move(topic_id),
              std::move(country_targets)};
    std::string text = topic_note_text(note.id, note.title, note.date, note.tags, *note.topic_id,
                                       note.country_targets, note.content);
    TRY(with_prefix("Failed to write note: ", fs::replace_file(folder / (note.id + ".md"), text)));
    return note;
}

Result<std::vector<Note>> get_topic_notes(std::string topic_id, AppState& state) {
    auto vault = TRY(read_vault(state));
    TRY(fs::require_plain_component("topic id", topic_id));
    std::vector<Note> notes;
    fs::Path folder = topic_folder(vault.folder(), topic_id);
    if (!fs::exists(folder)) return notes;
    TRY(for_each_note(folder, "Failed to read topic notes directory: ",
                      [&](const fs::Path&, Note&& note) { notes.push_back(std::move(note)); }));
    sort_newest_first(notes, [](const Note& n) -> const std::string& { return n.date; });
    return notes;
}

Result<void> update_topic_note(std::string topic_id, std::string note_id, std::string title, std::string content,
                               Tags tags, std::vector<std::string> country_targets, AppState& state) {
    auto vault = TRY(write_vault(state));
    TRY(fs::require_plain_component("topic id", topic_id));
    TRY(fs::require_plain_component("note id", note_id));
    TRY(require_single_line("note id", note_id));
    TRY(require_header_values(topic_id, title, tags, country_targets));

    fs::Path file = topic_note_file(vault.folder(), topic_id, note_id);
    if (!fs::exists(file)) return fail("Note " + note_id + " not found");
    std::string old_text = TRY(with_prefix("Failed to read note: ", fs::read_text(file)));
    std::optional<Note> old = parse_note(old_text);
    if (!old) return fail("Failed to parse existing note");
    // Only the date of the old note survives.
    std::string text = topic_note_text(note_id, title, old->date, tags, topic_id, country_targets, content);
    return with_prefix("Failed to write note: ", fs::replace_file(file, text));
}

Result<void> delete_topic_note(std::string topic_id, std::string note_id, AppState& state) {
    auto vault = TRY(write_vault(state));
    TRY(fs::require_plain_component("topic id", topic_id));
    TRY(fs::require_plain_component("note id", note_id));
    fs::Path file = topic_note_file(vault.folder(), topic_id, note_id);
    if (!fs::exists(file)) return {};
    return with_prefix("Failed to delete note: ", fs::remove_file(file));
}

Result<std::vector<NoteWithSource>> get_country_notes_with_topics(std::string slug, AppState& state) {
    auto vault = TRY(read_vault(state));
    TRY(fs::require_plain_component("country slug", slug));
    std::vector<NoteWithSource> out;

    fs::Path country_folder = vault.folder() / "notes" / slug;
    if (fs::exists(country_folder)) {
        TRY(for_each_note(country_folder, "Failed to read notes directory: ", [&](const fs::Path&, Note&& note) {
            out.push_back(NoteWithSource{std::move(note), "country", slug, std::nullopt});
        }));
    }

    TopicsManifest manifest = TRY(load_topics_manifest(vault.folder()));
    // Relation order, duplicates included: a topic linked twice is read twice.
    for (const auto& rel : manifest.relations) {
        if (rel.country_slug != slug) continue;
        if (!fs::is_plain_component(rel.topic_id)) continue;
        fs::Path folder = topic_folder(vault.folder(), rel.topic_id);
        if (!fs::exists(folder)) continue;
        auto topic = std::find_if(manifest.topics.begin(), manifest.topics.end(),
                                  [&](const Topic& t) { return t.id == rel.topic_id; });
        const std::string& source_name = topic != manifest.topics.end() ? topic->title : rel.topic_id;
        std::optional<std::string> color = topic != manifest.topics.end() ? topic->color : std::nullopt;
        TRY(for_each_note(folder, "Failed to read topic notes directory: ", [&](const fs::Path&, Note&& note) {
            if (names_country(note, slug)) out.push_back(NoteWithSource{std::move(note), "topic", source_name, color});
        }));
    }

    sort_newest_first(out, [](const NoteWithSource& n) -> const std::string& { return n.note.date; });
    return out;
}

}  // namespace vd
