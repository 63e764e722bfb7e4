/*
 * Implements the topic commands over the topics manifest, which holds a list of topics and a flat
 * list of topic–country relations joined by topic id. Each command loads the whole manifest and
 * works on it in memory. Writing commands open the vault for writing, call lock_manifests before
 * loading, and save the whole manifest back. Read commands join relations to topics to report each
 * topic's countries and summed note counts, in manifest order.
 */
#include "commands/topics/topics.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/clock.h"
#include "base/ulid.h"
#include "vault/topics_manifest.h"

namespace vd {

namespace {

// The relations of each topic id, in relation order, so that listing every
// topic is one pass over the relations rather than one pass per topic.
std::unordered_map<std::string_view, std::vector<const TopicCountryRelation*>> relations_by_topic(
    const std::vector<TopicCountryRelation>& relations) {
    // The keys are views into the topic_id strings of `relations`, so the map must not outlive
    // that vector. A relation whose topic id names no topic still gets a key, but nothing looks it
    // up.
    std::unordered_map<std::string_view, std::vector<const TopicCountryRelation*>> by_topic;
    for (const auto& rel : relations) by_topic[rel.topic_id].push_back(&rel);
    return by_topic;
}

// The topic with its countries and summed counts, from the relations that
// name its id (in relation order, duplicates kept).
TopicWithCountries with_countries(const Topic& topic, const std::vector<const TopicCountryRelation*>& relations) {
    // Example: the relations (A, fr, 2), (A, de, 3) and (A, fr, 1) give countries fr, de, fr and a
    // note_count of 6.
    TopicWithCountries out{topic, {}, 0};
    out.countries.reserve(relations.size());
    for (const auto* rel : relations) {
        out.countries.push_back(rel->country_slug);
        out.note_count += rel->note_count;
    }
    return out;
}

Topic* find_topic(TopicsManifest& m, const std::string& id) {
    // This is a linear search, and the first topic with the id wins. The returned pointer points
    // into m.topics and becomes invalid on any later push to that vector.
    auto it = std::find_if(m.topics.begin(), m.topics.end(), [&](const Topic& t) { return t.id == id; });
    return it == m.topics.end() ? nullptr : &*it;
}

Error topic_not_found(const std::string& id) { return fail("Topic " + id + " not found"); }

TopicCountryRelation new_relation(std::string topic_id, std::string country_slug) {
    return TopicCountryRelation{
        .topic_id = std::move(topic_id), .country_slug = std::move(country_slug), .note_count = 0, .last_updated = std::nullopt};
}

}  // namespace

Result<std::vector<TopicWithCountries>> get_all_topics(AppState& state) {
    auto vault = TRY(read_vault(state));
    auto m = TRY(load_topics_manifest(vault.root()));
    std::vector<TopicWithCountries> out;
    out.reserve(m.topics.size());
    auto by_topic = relations_by_topic(m.relations);
    // One shared empty list serves every topic that has no relations, so with_countries always
    // gets a reference to a live vector.
    static const std::vector<const TopicCountryRelation*> kNone;
    for (const auto& topic : m.topics) {
        auto found = by_topic.find(topic.id);
        out.push_back(with_countries(topic, found == by_topic.end() ? kNone : found->second));
    }
    return out;
}

Result<TopicWithCountries> get_topic(std::string topic_id, AppState& state) {
    auto vault = TRY(read_vault(state));
    auto m = TRY(load_topics_manifest(vault.root()));
    const Topic* topic = find_topic(m, topic_id);
    if (!topic) return topic_not_found(topic_id);
    std::vector<const TopicCountryRelation*> linked;
    // The relations are collected in relation order, the same order get_all_topics reports.
    for (const auto& rel : m.relations)
        if (rel.topic_id == topic_id) linked.push_back(&rel);
    return with_countries(*topic, linked);
}

Result<Topic> create_topic(CreateTopicArgs args, AppState& state) {
    auto vault = TRY(write_vault(state));
    vault.lock_manifests();
    auto m = TRY(load_topics_manifest(vault.root()));
    // One timestamp is used for both fields, so a new topic has equal created_at and updated_at.
    std::string now = timestamp_text();
    Topic topic{.id = new_ulid(),
                .title = std::move(args.title),
                .summary = std::move(args.summary),
                .color = std::move(args.color),
                .pinned = false,
                .created_at = now,
                .updated_at = now};
    // A copy goes into the manifest because `topic` itself is returned after the save.
    m.topics.push_back(topic);
    // The slugs are linked as given, so a slug that appears twice in the arguments yields two
    // relations.
    for (auto& slug : args.country_slugs) m.relations.push_back(new_relation(topic.id, std::move(slug)));
    TRY(save_topics_manifest(vault.root(), m));
    return topic;
}

Result<void> update_topic(UpdateTopicArgs args, AppState& state) {
    auto vault = TRY(write_vault(state));
    vault.lock_manifests();
    auto m = TRY(load_topics_manifest(vault.root()));
    Topic* topic = find_topic(m, args.topic_id);
    if (!topic) return topic_not_found(args.topic_id);
    // All four replaced as given: an absent summary or colour clears it.
    topic->title = std::move(args.title);
    topic->summary = std::move(args.summary);
    topic->color = std::move(args.color);
    topic->pinned = args.pinned;
    topic->updated_at = timestamp_text();
    return save_topics_manifest(vault.root(), m);
}

Result<void> delete_topic(std::string topic_id, AppState& state) {
    auto vault = TRY(write_vault(state));
    vault.lock_manifests();
    auto m = TRY(load_topics_manifest(vault.root()));
    // Both lists are filtered by the same id, so no relation is left naming a removed topic. The
    // files in the topic's note folder are not touched here.
    std::erase_if(m.topics, [&](const Topic& t) { return t.id == topic_id; });
    std::erase_if(m.relations, [&](const TopicCountryRelation& r) { return r.topic_id == topic_id; });
    // Saved even when nothing matched.
    return save_topics_manifest(vault.root(), m);
}

Result<void> add_country_to_topic(TopicCountryArgs args, AppState& state) {
    auto vault = TRY(write_vault(state));
    vault.lock_manifests();
    auto m = TRY(load_topics_manifest(vault.root()));
    bool linked = std::any_of(m.relations.begin(), m.relations.end(), [&](const TopicCountryRelation& r) {
        return r.topic_id == args.topic_id && r.country_slug == args.country_slug;
    });
    // Only an exact topic and slug pair counts as already linked, and that case returns before
    // anything is saved.
    if (linked) return fail("Country already in topic");
    // The new relation goes last, so its country comes last in this topic's listed countries.
    m.relations.push_back(new_relation(std::move(args.topic_id), std::move(args.country_slug)));
    return save_topics_manifest(vault.root(), m);
}

Result<void> remove_country_from_topic(TopicCountryArgs args, AppState& state) {
    auto vault = TRY(write_vault(state));
    vault.lock_manifests();
    auto m = TRY(load_topics_manifest(vault.root()));
    // Every copy of the pair is removed. Removing a pair that is absent still saves and succeeds.
    std::erase_if(m.relations, [&](const TopicCountryRelation& r) {
        return r.topic_id == args.topic_id && r.country_slug == args.country_slug;
    });
    return save_topics_manifest(vault.root(), m);
}

Result<std::vector<Topic>> get_topics_for_country(std::string country_slug, AppState& state) {
    auto vault = TRY(read_vault(state));
    auto m = TRY(load_topics_manifest(vault.root()));
    // The set holds views into the relations' topic ids and drops repeats, so a topic linked twice
    // to the country is listed once, in manifest topic order.
    std::unordered_set<std::string_view> linked;
    for (const auto& rel : m.relations)
        if (rel.country_slug == country_slug) linked.insert(rel.topic_id);
    std::vector<Topic> out;
    for (const auto& topic : m.topics)
        if (linked.contains(topic.id)) out.push_back(topic);
    return out;
}

}  // namespace vd
