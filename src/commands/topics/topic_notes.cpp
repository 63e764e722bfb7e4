/*
 * Handles notes filed in a topic's folder, each in one file named by its ULID. Every command opens
 * the vault through write_vault or read_vault and refuses a topic id that is not one plain path
 * component before building any path. Writes build the whole file text with topic_note_text and
 * replace the file. Update and delete first run a folder check on the note id. When the caller
 * gives `expected`, they pass the version they read on to the write. topic_folders gives the scans
 * their folder list.
 */
#include "commands/topics/topic_notes.h"

#include "base/clock.h"
#include "base/fs.h"
#include "base/ulid.h"
#include "scan/walker.h"
#include "vault/layout.h"
#include "vault/note_file.h"

namespace vd {

namespace {

std::string topic_note_file(const std::string& topic_id, const std::string& note_id) {
    return layout::note_file(layout::topic_folder(topic_id), note_id);
}

// Everything that goes onto a header line unescaped. The topic id is written
// on the topic_id line too, so it gets the same refusal as the title.
Result<void> require_header_values(const std::string& topic_id, const TopicNoteFields& fields) {
    // Each TRY returns on the first failure, so an error names only the first offending value, in
    // this order: topic id, title, tags, country targets.
    TRY(require_single_line("topic id", topic_id));
    TRY(require_single_line("title", fields.title));
    TRY(require_single_line_items("tag", fields.tags));
    return require_single_line_items("country target", fields.country_targets);
}

}  // namespace

std::optional<scan::Folder> topic_notes_folder(const vault::Root& root, std::string_view topic_id) {
    // The plain-component test runs before the path is built, so an id that fails it never becomes
    // a path or reaches root.exists.
    if (!fs::is_plain_component(topic_id)) return std::nullopt;
    std::string folder = layout::topic_folder(topic_id);
    if (!root.exists(folder)) return std::nullopt;
    return scan::Folder{.path = std::move(folder), .list_failure = "Failed to read topic notes directory: "};
}

TopicFolders topic_folders(const vault::Root& root, const std::vector<Topic>& topics) {
    TopicFolders out;
    for (const Topic& topic : topics) {
        std::optional<scan::Folder> folder = topic_notes_folder(root, topic.id);
        // A topic without a folder is skipped in both vectors, so folders[i] and topics[i] stay
        // paired. The pointers are valid only while `topics` lives.
        if (!folder) continue;
        out.folders.push_back(std::move(*folder));
        out.topics.push_back(&topic);
    }
    return out;
}

Result<Note> add_topic_note(AddTopicNoteArgs args, AppState& state) {
    auto vault = TRY(write_vault(state));
    TRY(fs::require_plain_component("topic id", args.topic_id));
    // The header values are checked before create_dirs, so a refused note leaves no new empty
    // topic folder behind.
    TRY(require_header_values(args.topic_id, args.fields));

    std::string folder = layout::topic_folder(args.topic_id);
    TRY(with_prefix("Failed to create topic notes directory: ", vault.root().create_dirs(folder)));
    // The id and date are made here: a fresh ULID and today's date. Only the caller's fields and
    // topic id are kept, moved into the note and read back from it for the text.
    Note note{
        .id = new_ulid(), .fields = std::move(args.fields), .date = today_date(), .topic_id = std::move(args.topic_id)};
    std::string text = topic_note_text({.id = note.id,
                                        .fields = note.fields,
                                        .date = note.date,
                                        .topic_id = *note.topic_id,
                                        .country_targets = note.fields.country_targets});
    TRY(with_prefix("Failed to write note: ", vault.root().replace_file(layout::note_file(folder, note.id), text)));
    return note;
}

Result<std::vector<Note>> get_topic_notes(std::string topic_id, AppState& state) {
    auto vault = TRY(read_vault(state));
    TRY(fs::require_plain_component("topic id", topic_id));
    std::optional<scan::Folder> found = topic_notes_folder(vault.root(), topic_id);
    // A topic with no folder gives an empty list, not an error. An id that is not plain has
    // already failed above.
    if (!found) return std::vector<Note>{};
    std::vector<scan::Folder> folder{std::move(*found)};
    std::vector<Note> notes = TRY(scan::collect_notes<Note>(vault.root(), folder, [](std::size_t, const NoteView& note, auto& out) {
        out.push_back(to_note(note));
    }));
    scan::sort_newest_first(notes, [](const Note& n) -> const std::string& { return n.date; });
    return notes;
}

Result<void> update_topic_note(UpdateTopicNoteArgs args, AppState& state) {
    auto vault = TRY(write_vault(state));
    TRY(fs::require_plain_component("topic id", args.topic_id));
    TRY(require_note_id(args.note_id));
    TRY(require_header_values(args.topic_id, args.fields));

    std::string file = topic_note_file(args.topic_id, args.note_id);
    // The same error serves a file missing now and is also handed to bound_answer for the outcome
    // of the bound write.
    Error not_found = fail("Note " + args.note_id + " not found");
    if (!vault.root().exists(file)) return not_found;
    TRY(scan::require_single_file(vault.root(), layout::topic_folder(args.topic_id), args.note_id));
    NoteOnDisk old = TRY(read_note_as_shown(vault, file, args.expected, args.note_id));
    if (!old.note) return fail("Failed to parse existing note");
    // Only the date of the old note survives.
    std::string text = topic_note_text({.id = args.note_id,
                                        .fields = args.fields,
                                        .date = old.note->date,
                                        .topic_id = args.topic_id,
                                        .country_targets = args.fields.country_targets});
    // Without `expected` the bound is null and the write is unconditional. With it, replace_file
    // gets the version just read, so the note is changed only while the file still holds what the
    // page showed.
    const fs::FileVersion* bound = args.expected ? &old.version : nullptr;
    fs::Bound written = TRY(with_prefix("Failed to write note: ", vault.root().replace_file(file, text, bound)));
    return bound_answer(written, args.note_id, not_found);
}

Result<void> delete_topic_note(DeleteTopicNoteArgs args, AppState& state) {
    auto vault = TRY(write_vault(state));
    TRY(fs::require_plain_component("topic id", args.topic_id));
    TRY(fs::require_plain_component("note id", args.note_id));
    std::string file = topic_note_file(args.topic_id, args.note_id);
    // A missing file counts as success, so deleting twice is no error.
    if (!vault.root().exists(file)) return {};
    TRY(scan::require_single_file(vault.root(), layout::topic_folder(args.topic_id), args.note_id));
    // A note that went meanwhile is no error, as one that was never there.
    return remove_note_file(vault, file, args.expected, args.note_id, {});
}

}  // namespace vd
