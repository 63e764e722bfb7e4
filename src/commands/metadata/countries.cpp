#include "commands/metadata/countries.h"

#include "commands/metadata/countries_text.h"

namespace vd {

const std::vector<CountryMetadata>& load_embedded_countries() {
    // A function-local static is built exactly once, even under concurrent first calls.
    // The text is fixed at build time, so a failure is a broken build, not bad input.
    static const std::vector<CountryMetadata> table = MUST(read_country_table(embedded_countries_json()));
    return table;
}

const CountryMetadata* find_country(std::string_view slug) {
    for (const auto& row : load_embedded_countries())
        if (row.slug == slug) return &row;
    return nullptr;
}

Result<std::vector<CountryMetadata>> get_all_countries_metadata() { return load_embedded_countries(); }

Result<CountryMetadata> get_country_metadata(std::string slug) {
    if (const CountryMetadata* row = find_country(slug)) return *row;
    return fail("Country " + slug + " not found");
}

}  // namespace vd
