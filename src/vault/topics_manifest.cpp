#include "vault/topics_manifest.h"

namespace vd {

namespace {

fs::Path manifest_path(const fs::Path& vault_folder) { return vault_folder / "topics.json"; }

// The file form cannot fail for these records, so there is no serialize step
// that could report an error here.
Result<void> write_manifest(const fs::Path& vault_folder, const TopicsManifest& manifest) {
    // No folder is created first: a vault folder that has gone must fail here.
    return with_prefix("Failed to write topics.json: ",
                       fs::replace_file(manifest_path(vault_folder), file_form(manifest)));
}

}  // namespace

Result<TopicsManifest> load_topics_manifest(const fs::Path& vault_folder) {
    fs::Path path = manifest_path(vault_folder);
    if (!fs::exists(path)) {
        TopicsManifest fresh = default_topics_manifest();
        TRY(write_manifest(vault_folder, fresh));
        return fresh;
    }
    std::string text = TRY(with_prefix("Failed to read topics.json: ", fs::read_text(path)));
    return with_prefix("Failed to parse topics.json: ", read_topics_manifest(text));
}

Result<void> save_topics_manifest(const fs::Path& vault_folder, const TopicsManifest& manifest) {
    return write_manifest(vault_folder, manifest);
}

}  // namespace vd
