/*
 * lock_vault takes a slot's mutex and hands it to OpenVault for the command's life. lock_manifests
 * adds the on-disk lock file, and switch_vault sets both slots.
 */
#include "vault/app_state.h"

#include "vault/layout.h"

namespace vd {

Result<OpenVault> lock_vault(VaultSlot& slot) {
    std::unique_lock<std::mutex> lock(slot.lock);
    if (!slot.path) return fail("No vault opened");
    fs::Path folder(*slot.path);
    return OpenVault(std::move(lock), std::move(folder));
}

void OpenVault::lock_manifests() {
    if (vault_lock_.held()) return;
    if (auto lock = root_.lock_file(std::string(layout::kLockFile))) vault_lock_ = std::move(lock).value();
}

std::string switch_vault(AppState& s, const std::string& path) {
    std::lock_guard<std::mutex> read_lock(s.vault_path.lock);
    s.vault_path.path = path;
    // The write slot is locked while the read slot's lock is still held.
    std::lock_guard<std::mutex> write_lock(s.write_vault_path.lock);
    s.write_vault_path.path = path;
    return "Opened vault at " + path;
}

}  // namespace vd
