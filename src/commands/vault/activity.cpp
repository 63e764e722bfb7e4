#include "commands/vault/activity.h"

#include <algorithm>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "base/fs.h"
#include "commands/metadata/countries.h"
#include "vault/topics_manifest.h"
#include "vault/note_file.h"

namespace vd {

namespace {

// The topics of topics.json, or none when it cannot be loaded: both views go
// on without topic notes then, and the loader's error goes nowhere.
std::vector<Topic> topics_or_none(const fs::Path& vault) {
    auto manifest = load_topics_manifest(vault);
    if (!manifest) return {};
    return std::move(manifest->topics);
}

// A topic id that is not one plain component has no folder.
std::optional<fs::Path> existing_topic_folder(const fs::Path& vault, const std::string& topic_id) {
    if (!fs::is_plain_component(topic_id)) return std::nullopt;
    fs::Path folder = vault / "topics" / topic_id;
    if (!fs::exists(folder)) return std::nullopt;
    return folder;
}

}  // namespace

Result<std::vector<CountryWithCounts>> get_all_countries_with_combined_counts(AppState& state) {
    auto vault = TRY(read_vault(state));
    const fs::Path& folder = vault.folder();
    std::string text = TRY(with_prefix("Failed to read manifest: ", fs::read_text(folder / "vault.json")));
    VaultManifest manifest = TRY(with_prefix("Failed to parse manifest: ", read_vault_manifest(text)));

    // One walk over the topic notes counts every slug at once; a note counts
    // once for a slug however often it names it. Unreadable folders and files
    // are passed over here.
    std::unordered_map<std::string, std::uint64_t> topic_counts;
    for (const Topic& topic : topics_or_none(folder)) {
        auto topic_folder = existing_topic_folder(folder, topic.id);
        if (!topic_folder) continue;
        (void)for_each_note(
            *topic_folder, "",
            [&](const fs::Path&, Note&& note) {
                const auto& targets = note.country_targets;
                for (std::size_t i = 0; i < targets.size(); ++i) {
                    if (std::find(targets.begin(), targets.begin() + i, targets[i]) != targets.begin() + i) continue;
                    ++topic_counts[targets[i]];
                }
            },
            OnUnreadable::PassOver);
    }

    std::vector<CountryWithCounts> rows;
    auto add_row = [&](const std::string& slug, const CountryStats* stats, std::uint64_t topic_count) {
        const CountryMetadata* country = find_country(slug);
        if (!country) return;
        std::uint64_t total = (stats ? stats->note_count : 0) + topic_count;
        if (total == 0) return;
        rows.push_back(CountryWithCounts{*country, total, stats ? stats->last_updated : std::nullopt,
                                         stats ? stats->tags : Tags{}});
    };
    for (const auto& [slug, stats] : manifest.countries) {
        auto counted = topic_counts.find(slug);
        add_row(slug, &stats, counted == topic_counts.end() ? 0 : counted->second);
    }
    for (const auto& [slug, count] : topic_counts)
        if (!manifest.countries.contains(slug)) add_row(slug, nullptr, count);

    // Names in the table are unique, so this order is fully fixed.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const CountryWithCounts& a, const CountryWithCounts& b) { return a.country.name < b.country.name; });
    return rows;
}

Result<std::vector<ActivityItem>> get_recent_activity(std::uint64_t limit, AppState& state) {
    auto vault = TRY(read_vault(state));
    const fs::Path& folder = vault.folder();
    std::vector<ActivityItem> rows;

    fs::Path notes = folder / "notes";
    if (fs::exists(notes)) {
        auto entries = TRY(with_prefix("Failed to read notes directory: ", fs::list_dir(notes)));
        for (const fs::Path& entry : entries) {
            if (!fs::is_dir(entry)) continue;
            std::string slug = entry.filename().string();
            // A folder the table does not know is not listed at all.
            const CountryMetadata* country = find_country(slug);
            if (!country) continue;
            TRY(for_each_note(entry, "Failed to read country directory: ", [&](const fs::Path&, Note&& note) {
                rows.push_back(ActivityItem{std::move(note.id), std::move(note.title), std::move(note.date), slug,
                                            country->name, "country", std::nullopt, std::nullopt});
            }));
        }
    }

    for (const Topic& topic : topics_or_none(folder)) {
        auto topic_folder = existing_topic_folder(folder, topic.id);
        if (!topic_folder) continue;
        TRY(for_each_note(*topic_folder, "Failed to read topic notes directory: ", [&](const fs::Path&, Note&& note) {
            std::string slug = note.country_targets.empty() ? std::string("unknown") : note.country_targets.front();
            const CountryMetadata* country = find_country(slug);
            std::string name = country ? country->name : slug;
            rows.push_back(ActivityItem{std::move(note.id), std::move(note.title), std::move(note.date),
                                        std::move(slug), std::move(name), "topic", topic.title, topic.color});
        }));
    }

    // A stable sort by date, newest first, cut to `limit`: the same rows as
    // picking the `limit` greatest by (date descending, walk order), which
    // needs no full sort when the limit is small.
    std::vector<std::uint32_t> order(rows.size());
    std::iota(order.begin(), order.end(), 0u);
    auto newer = [&](std::uint32_t a, std::uint32_t b) {
        int c = rows[a].note_date.compare(rows[b].note_date);
        return c != 0 ? c > 0 : a < b;
    };
    std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(limit, rows.size()));
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep), order.end(), newer);

    std::vector<ActivityItem> out;
    out.reserve(keep);
    for (std::size_t i = 0; i < keep; ++i) out.push_back(std::move(rows[order[i]]));
    return out;
}

}  // namespace vd
