// Images stored beside the notes, in notes/<slug>/assets/ and
// topics/<topic id>/assets/, crossing the bridge as Base64 text.
#pragma once

#include <string>

#include "base/result.h"
#include "models/records.h"
#include "vault/app_state.h"

namespace vd {

// The arguments of the commands that take several, in the order they are
// read; the dispatcher's row fills each field by name.
struct SaveNoteImageArgs { std::string country_slug{}, image_data{}, filename{}; };
struct SaveTopicImageArgs { std::string topic_id{}, image_data{}, filename{}; };
// Of get_note_image and delete_note_image. The read commands answer the
// Base64 text already in the reply form (in quotes).
struct NoteImageArgs { std::string country_slug{}, image_filename{}; };
struct TopicImageArgs { std::string topic_id{}, image_filename{}; };

Result<std::string> save_note_image(SaveNoteImageArgs args, AppState& state);
Result<std::string> save_topic_image(SaveTopicImageArgs args, AppState& state);
Result<JsonRows> get_note_image(NoteImageArgs args, AppState& state);
Result<JsonRows> get_topic_image(TopicImageArgs args, AppState& state);
Result<void> delete_note_image(NoteImageArgs args, AppState& state);

}  // namespace vd
