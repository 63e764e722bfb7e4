// Topic notes: notes filed under topics/<topic id>/ that name the countries
// they concern, and a country's notes together with its topics' notes.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "vault/app_state.h"
#include "models/records.h"

namespace vd {

Result<Note> add_topic_note(std::string topic_id, std::string title, std::string content, Tags tags,
                            std::vector<std::string> country_targets, AppState& state);
Result<std::vector<Note>> get_topic_notes(std::string topic_id, AppState& state);
Result<void> update_topic_note(std::string topic_id, std::string note_id, std::string title, std::string content,
                               Tags tags, std::vector<std::string> country_targets, AppState& state);
Result<void> delete_topic_note(std::string topic_id, std::string note_id, AppState& state);
Result<std::vector<NoteWithSource>> get_country_notes_with_topics(std::string slug, AppState& state);

}  // namespace vd
