#include "commands/vault/activity.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "commands/metadata/countries.h"
#include "commands/topics/topic_notes.h"
#include "commands/vault/country_notes.h"
#include "scan/walker.h"
#include "vault/layout.h"
#include "vault/manifest.h"
#include "vault/topics_manifest.h"

namespace vd {

namespace {

// The topics of topics.json, or none when it cannot be loaded: both views go
// on without topic notes then, and the loader's error goes nowhere.
std::vector<Topic> topics_or_none(const vault::Root& root) {
    auto manifest = load_topics_manifest(root);
    if (!manifest) return {};
    return std::move(manifest->topics);
}

struct ViewHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Per slug: how many notes name it, and the last note that did, so that a
// note naming a slug several times counts once.
struct Named {
    std::uint64_t notes = 0;
    std::uint64_t last_note = 0;
};
using NamedCounts = std::unordered_map<std::string, Named, ViewHash, std::equal_to<>>;

struct Counted {
    NamedCounts counts;
    std::uint64_t notes = 0;
};

// One chunk's newest rows: at most `limit` of them are kept, since a row that
// is not among its chunk's newest `limit` cannot be among the whole walk's.
struct Newest {
    struct Row {
        ActivityItem item;
        std::size_t seq;  // walk order within the chunk
    };
    std::vector<Row> heap;  // the worst row on top
    std::size_t seen = 0;
};

// Newer first; equal dates in walk order.
bool before(const Newest::Row& a, const Newest::Row& b) {
    int c = a.item.note_date.compare(b.item.note_date);
    if (c != 0) return c > 0;
    return a.seq < b.seq;
}

// Keeps a row that may be among the newest `limit`. Rows come in walk order,
// so a row dated like the worst kept row is worse than it.
template <class Make>
void offer(Newest& out, std::uint64_t limit, std::string_view date, Make&& make) {
    std::size_t seq = out.seen++;
    if (limit == 0) return;
    if (out.heap.size() >= limit) {
        if (!(date > std::string_view(out.heap.front().item.note_date))) return;
        std::pop_heap(out.heap.begin(), out.heap.end(), before);
        out.heap.pop_back();
    }
    out.heap.push_back({make(), seq});
    std::push_heap(out.heap.begin(), out.heap.end(), before);
}

// The rows that the chunks of a walk kept, appended to `rows` in walk order.
void merge_newest(std::vector<Newest>& chunks, std::vector<ActivityItem>& rows) {
    for (Newest& chunk : chunks) {
        std::sort(chunk.heap.begin(), chunk.heap.end(),
                  [](const Newest::Row& a, const Newest::Row& b) { return a.seq < b.seq; });
        for (Newest::Row& row : chunk.heap) rows.push_back(std::move(row.item));
    }
}

std::string_view first_item(std::string_view raw) {
    std::string_view first;
    bool found = false;
    for_each_list_item(raw, [&](std::string_view item) {
        if (!found) first = item;
        found = true;
    });
    return found ? first : std::string_view("unknown");
}

}  // namespace

Result<std::vector<CountryWithCounts>> get_all_countries_with_combined_counts(AppState& state) {
    auto vault = TRY(read_vault(state));
    const vault::Root& root = vault.root();
    VaultManifest manifest = TRY(load_vault_manifest(root));

    // One walk over the topic notes counts every slug at once, in time linear
    // in the number of targets; a note counts once for a slug however often
    // it names it. Unreadable folders and files are passed over here.
    std::vector<Topic> topics = topics_or_none(root);
    TopicFolders walk = topic_folders(root, topics);
    auto chunks = TRY(scan::scan_notes<Counted>(root, walk.folders, scan::OnUnreadable::PassOver,
                                                [](std::size_t, const NoteView& note, Counted& out) {
                                                    std::uint64_t id = ++out.notes;
                                                    for_each_list_item(note.country_targets, [&](std::string_view slug) {
                                                        auto it = out.counts.find(slug);
                                                        if (it == out.counts.end()) {
                                                            out.counts.emplace(std::string(slug),
                                                                               Named{.notes = 1, .last_note = id});
                                                        } else if (it->second.last_note != id) {
                                                            it->second.notes += 1;
                                                            it->second.last_note = id;
                                                        }
                                                    });
                                                }));
    NamedCounts topic_counts;
    for (Counted& chunk : chunks)
        for (auto& [slug, named] : chunk.counts) topic_counts[slug].notes += named.notes;

    std::vector<CountryWithCounts> rows;
    auto add_row = [&](const std::string& slug, const CountryStats* stats, std::uint64_t topic_count) {
        const CountryMetadata* country = find_country(slug);
        if (!country) return;
        std::uint64_t total = (stats ? stats->note_count : 0) + topic_count;
        if (total == 0) return;
        rows.push_back(CountryWithCounts{.country = *country,
                                         .note_count = total,
                                         .last_updated = stats ? stats->last_updated : std::nullopt,
                                         .tags = stats ? stats->tags : Tags{}});
    };
    for (const auto& [slug, stats] : manifest.countries) {
        auto counted = topic_counts.find(slug);
        add_row(slug, &stats, counted == topic_counts.end() ? 0 : counted->second.notes);
    }
    for (const auto& [slug, named] : topic_counts)
        if (!manifest.countries.contains(slug)) add_row(slug, nullptr, named.notes);

    // Names in the table are unique, so this order is fully fixed.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const CountryWithCounts& a, const CountryWithCounts& b) { return a.country.name < b.country.name; });
    return rows;
}

Result<std::vector<ActivityItem>> get_recent_activity(std::uint64_t limit, AppState& state) {
    auto vault = TRY(read_vault(state));
    const vault::Root& root = vault.root();
    std::vector<ActivityItem> rows;

    const std::string notes(layout::kNotes);
    if (root.exists(notes)) {
        auto entries = TRY(with_prefix("Failed to read notes directory: ", scan::list_note_folders(root, notes)));
        std::vector<scan::Folder> folders;
        std::vector<const CountryMetadata*> countries;
        for (const scan::Entry& e : entries) {
            // A folder the table does not know is not listed at all.
            const CountryMetadata* country = find_country(e.name);
            if (!country) continue;
            folders.push_back(country_notes_folder(e.name));
            countries.push_back(country);
        }
        auto chunks = TRY(scan::scan_notes<Newest>(
            root, folders, scan::OnUnreadable::Fail, [&](std::size_t f, const NoteView& note, Newest& out) {
                offer(out, limit, note.date, [&] {
                    const CountryMetadata* c = countries[f];
                    return ActivityItem{.note_id = std::string(note.id),
                                        .note_title = std::string(note.title),
                                        .note_date = std::string(note.date),
                                        .country_slug = c->slug,
                                        .country_name = c->name,
                                        .source_type = "country",
                                        .topic_name = std::nullopt,
                                        .topic_color = std::nullopt};
                });
            }));
        merge_newest(chunks, rows);
    }

    std::vector<Topic> topics = topics_or_none(root);
    TopicFolders walk = topic_folders(root, topics);
    auto chunks = TRY(scan::scan_notes<Newest>(
        root, walk.folders, scan::OnUnreadable::Fail, [&](std::size_t f, const NoteView& note, Newest& out) {
            offer(out, limit, note.date, [&] {
                std::string_view slug = first_item(note.country_targets);
                const CountryMetadata* country = find_country(slug);
                std::string_view name = country ? std::string_view(country->name) : slug;
                const Topic* topic = walk.topics[f];
                return ActivityItem{.note_id = std::string(note.id),
                                    .note_title = std::string(note.title),
                                    .note_date = std::string(note.date),
                                    .country_slug = std::string(slug),
                                    .country_name = std::string(name),
                                    .source_type = "topic",
                                    .topic_name = topic->title,
                                    .topic_color = topic->color};
            });
        }));
    merge_newest(chunks, rows);

    scan::sort_newest_first(rows, [](const ActivityItem& a) -> const std::string& { return a.note_date; });
    if (rows.size() > limit) rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(limit), rows.end());
    return rows;
}

}  // namespace vd
