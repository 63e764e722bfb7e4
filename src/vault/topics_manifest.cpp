#include "vault/topics_manifest.h"

#include "vault/layout.h"

namespace vd {

namespace {

const std::string kPath(layout::kTopicsManifest);

// The file form cannot fail for these records, so there is no serialize step
// that could report an error here.
Result<void> write_manifest(const vault::Root& vault, const TopicsManifest& manifest) {
    // No folder is created first: a vault folder that has gone must fail here.
    return with_prefix("Failed to write topics.json: ", vault.replace_file(kPath, file_form(manifest)));
}

}  // namespace

Result<TopicsManifest> load_topics_manifest(const vault::Root& vault) {
    if (!vault.exists(kPath)) {
        TopicsManifest fresh = default_topics_manifest();
        TRY(write_manifest(vault, fresh));
        return fresh;
    }
    std::string text = TRY(with_prefix("Failed to read topics.json: ", vault.read_text(kPath)));
    return with_prefix("Failed to parse topics.json: ", read_topics_manifest(text));
}

Result<void> save_topics_manifest(const vault::Root& vault, const TopicsManifest& manifest) {
    return write_manifest(vault, manifest);
}

}  // namespace vd
