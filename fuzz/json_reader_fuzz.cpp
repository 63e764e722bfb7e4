// Feeds any text to the JSON reader and the record readers. None may crash;
// every failure is a known description with a position inside the text; every
// accepted manifest is written in both forms and reads back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "fuzz_check.h"
#include "models/records.h"

namespace {

// Only failures are checked: each must carry a known description and a position inside the input.
template <class T>
void check_failure(std::string_view text, const vd::Result<T>& r) {
    if (!r) fuzz::check_reader_error(text, r.error());
}

// Field-by-field equality; with equal counts, finding each slug of a in b with the same stats
// covers the countries.
bool same(const vd::VaultManifest& a, const vd::VaultManifest& b) {
    if (a.version != b.version || a.created != b.created || a.countries.size() != b.countries.size()) return false;
    for (const auto& [slug, s] : a.countries) {
        auto it = b.countries.find(slug);
        if (it == b.countries.end() || it->second.note_count != s.note_count ||
            it->second.last_updated != s.last_updated || it->second.tags != s.tags)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    auto value = vd::json::parse(text);
    check_failure(text, value);
    // Describing any accepted value must not crash; its text is not checked.
    if (value) (void)vd::json::describe(*value);

    auto vault = vd::read_vault_manifest(text);
    check_failure(text, vault);
    if (vault) {
        // Both written forms must read back to an equal manifest.
        for (const std::string& form : {vd::file_form(*vault), vd::reply_form(*vault)}) {
            auto back = vd::read_vault_manifest(form);
            if (!back) fuzz::die("written manifest does not read back", back.error());
            if (!same(*vault, *back)) fuzz::die("manifest changed on the way back", form);
        }
        // A record reader must accept nothing the plain JSON reader rejects; the topics manifest
        // and the country table are held to the same rule.
        if (!value) fuzz::die("a manifest that is no JSON value", text);
    }

    auto topics = vd::read_topics_manifest(text);
    check_failure(text, topics);
    if (topics) {
        std::string file = vd::file_form(*topics);
        auto back = vd::read_topics_manifest(file);
        if (!back) fuzz::die("written topics manifest does not read back", back.error());
        // There is no equality for topics manifests, so the reread one is written again and both
        // forms must match the first writing.
        if (vd::file_form(*back) != file || vd::reply_form(*back) != vd::reply_form(*topics))
            fuzz::die("topics manifest changed on the way back", file);
        if (!value) fuzz::die("a topics manifest that is no JSON value", text);
    }

    auto table = vd::read_country_table(text);
    check_failure(text, table);
    if (table && !value) fuzz::die("a country table that is no JSON value", text);
    return 0;
}
