// Full-text search over the country notes of the open vault.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "models/records.h"
#include "vault/app_state.h"

namespace vd {

// The rows, newest first, in the reply form of a list of SearchResult.
Result<JsonRows> search_notes(std::string query, AppState& state);

// A note's content as a row shows it: whole up to 150 bytes, else its longest
// prefix of at most 150 bytes that ends on a character boundary, and "...".
std::string note_snippet(std::string_view content);

}  // namespace vd
