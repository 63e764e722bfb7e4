#include "vault/app_state.h"

namespace vd {

Result<OpenVault> lock_vault(VaultSlot& slot) {
    std::unique_lock<std::mutex> lock(slot.lock);
    if (!slot.path) return fail("No vault opened");
    fs::Path folder(*slot.path);
    return OpenVault(std::move(lock), std::move(folder));
}

std::string switch_vault(AppState& s, const std::string& path) {
    std::lock_guard<std::mutex> read_lock(s.vault_path.lock);
    s.vault_path.path = path;
    std::lock_guard<std::mutex> write_lock(s.write_vault_path.lock);
    s.write_vault_path.path = path;
    return "Opened vault at " + path;
}

}  // namespace vd
