#include "vault/manifest.h"

#include "vault/layout.h"

namespace vd {

Result<VaultManifest> load_vault_manifest(const vault::Root& vault) {
    std::string text = TRY(with_prefix("Failed to read manifest: ", vault.read_text(std::string(layout::kVaultManifest), vault::kMaxManifestBytes)));
    return with_prefix("Failed to parse manifest: ", read_vault_manifest(text));
}

Result<void> save_vault_manifest(const vault::Root& vault, const VaultManifest& manifest) {
    // The writer cannot fail on these records, so there is no serialize step
    // that could report an error.
    return with_prefix("Failed to write manifest: ",
                       vault.replace_file(std::string(layout::kVaultManifest), file_form(manifest)));
}

}  // namespace vd
