// Topics and their links to countries, all kept in topics.json.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "vault/app_state.h"
#include "models/records.h"

namespace vd {

// The arguments of the commands that take several, in the order they are
// read; the dispatcher's row fills each field by name.
struct CreateTopicArgs {
    std::string title{};
    std::optional<std::string> summary{}, color{};
    std::vector<std::string> country_slugs{};
};
struct UpdateTopicArgs {
    std::string topic_id{}, title{};
    std::optional<std::string> summary{}, color{};
    bool pinned = false;
};
// Of add_country_to_topic and remove_country_from_topic.
struct TopicCountryArgs { std::string topic_id{}, country_slug{}; };

Result<std::vector<TopicWithCountries>> get_all_topics(AppState& state);
Result<TopicWithCountries> get_topic(std::string topic_id, AppState& state);
Result<Topic> create_topic(CreateTopicArgs args, AppState& state);
Result<void> update_topic(UpdateTopicArgs args, AppState& state);
Result<void> delete_topic(std::string topic_id, AppState& state);
Result<void> add_country_to_topic(TopicCountryArgs args, AppState& state);
Result<void> remove_country_from_topic(TopicCountryArgs args, AppState& state);
Result<std::vector<Topic>> get_topics_for_country(std::string country_slug, AppState& state);

}  // namespace vd
