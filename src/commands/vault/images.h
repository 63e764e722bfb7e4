// Images stored beside the notes, in notes/<slug>/assets/ and
// topics/<topic id>/assets/, crossing the bridge as Base64 text.
#pragma once

#include <string>

#include "base/result.h"
#include "vault/app_state.h"

namespace vd {

Result<std::string> save_note_image(std::string country_slug, std::string image_data, std::string filename,
                                    AppState& state);
Result<std::string> save_topic_image(std::string topic_id, std::string image_data, std::string filename,
                                     AppState& state);
Result<std::string> get_note_image(std::string country_slug, std::string image_filename, AppState& state);
Result<std::string> get_topic_image(std::string topic_id, std::string image_filename, AppState& state);
Result<void> delete_note_image(std::string country_slug, std::string image_filename, AppState& state);

}  // namespace vd
