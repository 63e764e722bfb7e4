#include "vault/manifest.h"

namespace vd {

fs::Path vault_manifest_path(const fs::Path& vault_folder) { return vault_folder / "vault.json"; }

Result<VaultManifest> load_vault_manifest(const fs::Path& vault_folder) {
    std::string text = TRY(with_prefix("Failed to read manifest: ", fs::read_text(vault_manifest_path(vault_folder))));
    return with_prefix("Failed to parse manifest: ", read_vault_manifest(text));
}

Result<void> save_vault_manifest(const fs::Path& vault_folder, const VaultManifest& manifest) {
    // The writer cannot fail on these records, so there is no serialize step
    // that could report an error.
    return with_prefix("Failed to write manifest: ",
                       fs::replace_file(vault_manifest_path(vault_folder), file_form(manifest)));
}

}  // namespace vd
