// The embedded table of 189 countries and its two commands.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "models/records.h"

namespace vd {

// The table, parsed from the embedded text on first use and kept for the run.
const std::vector<CountryMetadata>& load_embedded_countries();

// The row whose slug equals `slug` byte for byte, or nullptr.
const CountryMetadata* find_country(std::string_view slug);

Result<std::vector<CountryMetadata>> get_all_countries_metadata();
Result<CountryMetadata> get_country_metadata(std::string slug);

}  // namespace vd
