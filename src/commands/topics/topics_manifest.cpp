#include "commands/topics/topics_manifest.h"

namespace vd {

namespace {

fs::Path manifest_path(const fs::Path& vault_folder) { return vault_folder / "topics.json"; }
constexpr std::string_view kWriteFailed = "Failed to write topics.json: ";

}  // namespace

Result<TopicsManifest> load_topics_manifest(const fs::Path& vault_folder) {
    fs::Path path = manifest_path(vault_folder);
    if (!fs::exists(path)) {
        TopicsManifest fresh = default_topics_manifest();
        // Exclusive: a reading command holds no vault lock, and replacing a
        // file that another program has just written would lose its topics.
        auto created = fs::create_file_exclusive(path, file_form(fresh));
        if (created) return fresh;
        // No folder is created first: a vault folder that has gone must fail here.
        if (!fs::exists(path)) return fail(std::string(kWriteFailed) + std::move(created).error());
        // Otherwise another program wrote it first: read theirs.
    }
    std::string text = TRY(with_prefix("Failed to read topics.json: ", fs::read_text(path)));
    return with_prefix("Failed to parse topics.json: ", read_topics_manifest(text));
}

// The file form cannot fail for these records, so there is no serialize step
// that could report an error here.
Result<void> save_topics_manifest(const fs::Path& vault_folder, const TopicsManifest& manifest) {
    return with_prefix(kWriteFailed, fs::replace_file(manifest_path(vault_folder), file_form(manifest)));
}

}  // namespace vd
