// The one piece of state kept between commands: which vault folder is open.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "base/fs.h"
#include "base/result.h"
#include "vault/root.h"

namespace vd {

// An optional folder path behind its own lock.
struct VaultSlot {
    std::mutex lock;
    std::optional<std::string> path;
};

// Two slots holding the same path: the reading commands take the first, the
// changing commands the second. Only `switch_vault` writes them.
struct AppState {
    VaultSlot vault_path;
    VaultSlot write_vault_path;
};

// The open vault's folder, with its slot's lock held for as long as this
// value lives: a command keeps it until it returns.
class OpenVault {
public:
    OpenVault(std::unique_lock<std::mutex> lock, const fs::Path& folder) : lock_(std::move(lock)), root_(folder) {}
    // Every file of the vault is reached through this.
    const vault::Root& root() const { return root_; }
    // Waits for the vault's lock file (.verdalis/lock, opened beneath the
    // vault like every other file) and holds it from here until the command
    // returns. A changing command takes it before it reads vault.json or
    // topics.json, so that two programs on one vault never interleave their
    // read, change and write of them. Without the lock file
    // (a read-only vault, or one whose folder has gone) the command goes on
    // unlocked, and its own write then fails with the cause.
    void lock_manifests();

private:
    std::unique_lock<std::mutex> lock_;
    fs::FileLock vault_lock_;  // declared after lock_, so released before it
    vault::Root root_;
};

// The vault rule: lock the slot, fail with "No vault opened" while it is empty.
Result<OpenVault> lock_vault(VaultSlot& slot);
inline Result<OpenVault> read_vault(AppState& s) { return lock_vault(s.vault_path); }
inline Result<OpenVault> write_vault(AppState& s) { return lock_vault(s.write_vault_path); }

// Stores `path` in both slots (taking them in order) and returns the reply
// text built while both are held.
std::string switch_vault(AppState& s, const std::string& path);

}  // namespace vd
