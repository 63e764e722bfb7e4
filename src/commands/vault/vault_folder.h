// Creating a vault folder and opening one.
#pragma once

#include <string>

#include "base/result.h"
#include "vault/app_state.h"

namespace vd {

// The arguments of the commands that take several, in the order they are
// read; the dispatcher's row fills each field by name.
struct CreateMinimalVaultArgs { std::string destination{}, vault_name{}; };

// Makes `destination` a vault: notes/, .verdalis/config.json, vault.json and
// README.md. Prints two lines. An existing vault.json is never replaced: the
// command then fails before writing config.json and README.md.
Result<std::string> create_minimal_vault(CreateMinimalVaultArgs args);

// Checks that `path` holds a readable vault.json and makes it the open vault.
Result<std::string> open_vault(std::string path, AppState& state);

}  // namespace vd
