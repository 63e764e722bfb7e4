// vault.json: the one reader and writer of the vault manifest for the
// commands that work in an open vault. Callers hold their vault lock.
#pragma once

#include "base/result.h"
#include "models/records.h"
#include "vault/root.h"

namespace vd {

// "Failed to read manifest: " or "Failed to parse manifest: " + cause.
Result<VaultManifest> load_vault_manifest(const vault::Root& vault);

// Replaces vault.json whole, crash-safely; "Failed to write manifest: " + cause.
Result<void> save_vault_manifest(const vault::Root& vault, const VaultManifest& manifest);

}  // namespace vd
