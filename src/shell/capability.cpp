#include "shell/capability.h"

#include <algorithm>

namespace vd::shell {

namespace {

const PermissionSet* find_set(std::span<const PermissionSet> sets, std::string_view id) {
    for (const PermissionSet& s : sets)
        if (s.id == id) return &s;
    return nullptr;
}

// Follows includes; the depth bound keeps a set that includes itself finite.
bool set_holds(std::span<const PermissionSet> sets, const PermissionSet& set, std::string_view function,
               int depth = 0) {
    if (depth > 8) return false;
    if (std::find(set.functions.begin(), set.functions.end(), function) != set.functions.end()) return true;
    for (std::string_view inc : set.includes)
        if (const PermissionSet* s = find_set(sets, inc); s && set_holds(sets, *s, function, depth + 1))
            return true;
    return false;
}

}  // namespace

bool grants(const Capability& capability, std::string_view window, std::string_view plugin,
            std::span<const PermissionSet> sets, std::string_view function) {
    if (std::find(capability.windows.begin(), capability.windows.end(), window) == capability.windows.end())
        return false;
    for (std::string_view permission : capability.permissions) {
        std::size_t colon = permission.find(':');
        if (colon == std::string_view::npos || permission.substr(0, colon) != plugin) continue;
        const PermissionSet* set = find_set(sets, permission.substr(colon + 1));
        if (set && set_holds(sets, *set, function)) return true;
    }
    return false;
}

std::string permissions_for(std::string_view plugin, std::span<const PermissionSet> sets,
                            std::string_view function) {
    std::string out;
    for (const PermissionSet& s : sets) {
        if (!set_holds(sets, s, function)) continue;
        if (!out.empty()) out += ", ";
        out.append(plugin).append(":").append(s.id);
    }
    return out;
}

}  // namespace vd::shell
