#include "vault/topics_manifest.h"

#include "vault/layout.h"

namespace vd {

namespace {

const std::string kPath(layout::kTopicsManifest);
constexpr std::string_view kWriteFailed = "Failed to write topics.json: ";

}  // namespace

Result<TopicsManifest> load_topics_manifest(const vault::Root& vault) {
    if (!vault.exists(kPath)) {
        TopicsManifest fresh = default_topics_manifest();
        // Exclusive: a reading command holds no vault lock, and replacing a
        // file that another program has just written would lose its topics.
        auto created = vault.create_file_exclusive(kPath, file_form(fresh));
        if (created) return fresh;
        // No folder is created first: a vault folder that has gone must fail here.
        if (!vault.exists(kPath)) return fail(std::string(kWriteFailed) + std::move(created).error());
        // Otherwise another program wrote it first: read theirs.
    }
    std::string text = TRY(with_prefix("Failed to read topics.json: ", vault.read_text(kPath, vault::kMaxManifestBytes)));
    return with_prefix("Failed to parse topics.json: ", read_topics_manifest(text));
}

// The file form cannot fail for these records, so there is no serialize step
// that could report an error here.
Result<void> save_topics_manifest(const vault::Root& vault, const TopicsManifest& manifest) {
    return with_prefix(kWriteFailed, vault.replace_file(kPath, file_form(manifest)));
}

}  // namespace vd
