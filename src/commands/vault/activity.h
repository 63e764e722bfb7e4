// The dashboard's two views over country notes and topic notes together:
// per-country combined counts and the newest notes of the vault.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "vault/app_state.h"
#include "models/records.h"

namespace vd {

// Every country of the table with at least one note (its vault.json count
// plus the topic notes naming it), ascending by name.
Result<std::vector<CountryWithCounts>> get_all_countries_with_combined_counts(AppState& state);

// Country and topic notes, newest first, at most `limit` of them.
Result<std::vector<ActivityItem>> get_recent_activity(std::uint64_t limit, AppState& state);

}  // namespace vd
