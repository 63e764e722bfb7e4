// The topics part of a generated vault: --topics N topics in topics.json,
// each linked to a few countries, and --topic-notes M notes spread unevenly
// over their folders, each naming several countries (mostly the topic's own,
// sometimes another, now and then a slug the country table lacks).
#include <algorithm>
#include <array>

#include "base/clock.h"
#include "vault/note_file.h"
#include "models/records.h"
#include "tools/vaultgen/vaultgen.h"

namespace vd::vaultgen {

namespace {

std::size_t pick(Rng& rng, std::size_t n) { return static_cast<std::size_t>(rng() % n); }

constexpr std::array<std::string_view, 8> kColors = {"#3B82F6", "#EF4444", "#10B981", "#F59E0B",
                                                     "#8B5CF6", "#EC4899", "#14B8A6", "#6B7280"};

void add_unique(std::vector<std::string>& list, const std::string& item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

}  // namespace

Result<void> write_topics(const Options& options, const std::vector<std::string>& country_slugs, Rng& rng,
                          Summary& summary) {
    if (options.topics == 0) {
        if (options.topic_notes > 0) return fail("--topic-notes needs --topics");
        return {};
    }
    if (country_slugs.empty()) return fail("topics need country notes to link to");
    const fs::Path& root = options.out;
    TopicsManifest manifest{"1.0", {}, {}};
    std::vector<std::vector<std::string>> linked(options.topics);
    const std::int64_t base_secs = 1700000000;

    for (std::size_t i = 0; i < options.topics; ++i) {
        Topic t;
        t.id = make_ulid(rng, static_cast<std::uint64_t>(base_secs + static_cast<std::int64_t>(i)) * 1000);
        t.title = make_title(rng);
        if (pick(rng, 2) == 0) t.summary = make_title(rng);
        if (pick(rng, 4) != 0) t.color = std::string(kColors[pick(rng, kColors.size())]);
        t.pinned = pick(rng, 10) == 0;
        t.created_at = format_timestamp(base_secs + static_cast<std::int64_t>(i), 0);
        t.updated_at = t.created_at;
        // One to six countries; the largest country is linked to every fourth topic or so.
        for (std::size_t k = 0, n = 1 + pick(rng, 6); k < n; ++k)
            add_unique(linked[i], country_slugs[pick(rng, country_slugs.size())]);
        if (pick(rng, 4) == 0 && !summary.largest_country.empty()) add_unique(linked[i], summary.largest_country);
        for (const auto& slug : linked[i])
            manifest.relations.push_back(
                {.topic_id = t.id, .country_slug = slug, .note_count = 0, .last_updated = std::nullopt});
        manifest.topics.push_back(std::move(t));
    }

    for (std::size_t i = 0; i < options.topic_notes; ++i) {
        // Uneven: half the notes go to the first tenth of the topics.
        std::size_t tenth = std::max<std::size_t>(1, options.topics / 10);
        std::size_t at = pick(rng, 2) == 0 ? pick(rng, tenth) : pick(rng, options.topics);
        const Topic& topic = manifest.topics[at];

        std::vector<std::string> targets;
        for (std::size_t k = 0, n = 1 + pick(rng, 4); k < n; ++k) {
            std::size_t roll = pick(rng, 20);
            if (roll == 0) add_unique(targets, "eu");
            else if (roll < 4) add_unique(targets, country_slugs[pick(rng, country_slugs.size())]);
            else add_unique(targets, linked[at][pick(rng, linked[at].size())]);
        }
        std::string id = make_ulid(rng, static_cast<std::uint64_t>(base_secs) * 1000 + 500 + i * 1000);
        std::string date = make_date(rng);
        std::string title = make_title(rng);
        Tags tags = make_tags(rng);
        std::string body = make_body(rng, 1000 + pick(rng, 2500), false, {});

        fs::Path folder = root / "topics" / topic.id;
        TRY(fs::create_dirs(folder));
        NoteFields fields{.title = std::move(title), .content = std::move(body), .tags = tags};
        std::string note_text = topic_note_text(
            {.id = id, .fields = fields, .date = date, .topic_id = topic.id, .country_targets = targets});
        TRY(write_plain(folder / (id + ".md"), note_text));
        summary.topic_notes += 1;
    }

    TRY(write_plain(root / "topics.json", file_form(manifest)));
    summary.topics = manifest.topics.size();
    return {};
}

}  // namespace vd::vaultgen
