// Topics and their links to countries, all kept in topics.json.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "vault/app_state.h"
#include "models/records.h"

namespace vd {

Result<std::vector<TopicWithCountries>> get_all_topics(AppState& state);
Result<TopicWithCountries> get_topic(std::string topic_id, AppState& state);
Result<Topic> create_topic(std::string title, std::optional<std::string> summary, std::optional<std::string> color,
                           std::vector<std::string> country_slugs, AppState& state);
Result<void> update_topic(std::string topic_id, std::string title, std::optional<std::string> summary,
                          std::optional<std::string> color, bool pinned, AppState& state);
Result<void> delete_topic(std::string topic_id, AppState& state);
Result<void> add_country_to_topic(std::string topic_id, std::string country_slug, AppState& state);
Result<void> remove_country_from_topic(std::string topic_id, std::string country_slug, AppState& state);
Result<std::vector<Topic>> get_topics_for_country(std::string country_slug, AppState& state);

}  // namespace vd
