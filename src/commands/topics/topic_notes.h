// Topic notes: notes filed under topics/<topic id>/ that name the countries
// they concern, and the topic folders as the scans walk them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "scan/walker.h"
#include "vault/app_state.h"
#include "models/records.h"

namespace vd {

// A topic's folder of notes, topics/<topic id>, as the scans walk it; none
// when the id is not one plain component or the folder does not exist.
std::optional<scan::Folder> topic_notes_folder(const vault::Root& root, std::string_view topic_id);

// The folders of those `topics` that have one, in their order, with the topic
// of each (pointers into `topics`).
struct TopicFolders {
    std::vector<scan::Folder> folders;
    std::vector<const Topic*> topics;
};
TopicFolders topic_folders(const vault::Root& root, const std::vector<Topic>& topics);

// The arguments of the commands that take several, in the order they are
// read; the dispatcher's row fills each field by name, and the compiler
// refuses a row that leaves one out. `expected`, when given, holds the
// fields that the page was shown: the note is then changed only while its
// file still holds them.
struct AddTopicNoteArgs {
    std::string topic_id;
    TopicNoteFields fields;
};
struct UpdateTopicNoteArgs {
    std::string topic_id, note_id;
    TopicNoteFields fields;
    std::optional<TopicNoteFields> expected;
};
struct DeleteTopicNoteArgs {
    std::string topic_id, note_id;
    std::optional<TopicNoteFields> expected;
};

Result<Note> add_topic_note(AddTopicNoteArgs args, AppState& state);
Result<std::vector<Note>> get_topic_notes(std::string topic_id, AppState& state);
Result<void> update_topic_note(UpdateTopicNoteArgs args, AppState& state);
Result<void> delete_topic_note(DeleteTopicNoteArgs args, AppState& state);

}  // namespace vd
