// Full-text search over the country notes of the open vault.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/app_state.h"
#include "models/records.h"

namespace vd {

Result<std::vector<SearchResult>> search_notes(std::string query, AppState& state);

// A note's content as a row shows it: whole up to 150 bytes, else its longest
// prefix of at most 150 bytes that ends on a character boundary, and "...".
std::string note_snippet(std::string_view content);

}  // namespace vd
