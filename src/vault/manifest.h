// vault.json: the one reader and writer of the vault manifest for the
// commands that work in an open vault. Callers hold their vault lock.
#pragma once

#include "base/fs.h"
#include "base/result.h"
#include "models/records.h"

namespace vd {

fs::Path vault_manifest_path(const fs::Path& vault_folder);

// "Failed to read manifest: " or "Failed to parse manifest: " + cause.
Result<VaultManifest> load_vault_manifest(const fs::Path& vault_folder);

// Replaces vault.json whole, crash-safely; "Failed to write manifest: " + cause.
Result<void> save_vault_manifest(const fs::Path& vault_folder, const VaultManifest& manifest);

}  // namespace vd
