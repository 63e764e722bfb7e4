/*
 * A capability grants a plug-in function only when its window list names the calling window and
 * one of its permissions, turned by set_named into a set id of that plug-in, leads to a set that
 * holds the function itself or through its includes. permissions_for goes the other way: it lists
 * every set of the plug-in that holds a function, each written as a permission would be. Sets are
 * looked up by id in the plug-in's own list, and an include naming an id not in that list is
 * skipped.
 */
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
    // A chain of more than eight includes yields false even if a set further down would hold the
    // function; a set that includes itself stops here after nine levels.
    if (depth > 8) return false;
    if (std::find(set.functions.begin(), set.functions.end(), function) != set.functions.end()) return true;
    for (std::string_view inc : set.includes)
        if (const PermissionSet* s = find_set(sets, inc); s && set_holds(sets, *s, function, depth + 1))
            return true;
    return false;
}

// The shell's own function groups: "core:default" grants the default set of
// each, and "core:<group>:<set>" one set of one group.
constexpr std::string_view kCorePlugins[] = {"app",  "event",     "image", "menu",   "path",
                                             "resources", "tray", "webview", "window"};

bool is_core(std::string_view plugin) {
    return std::find(std::begin(kCorePlugins), std::end(kCorePlugins), plugin) != std::end(kCorePlugins);
}

// The set that `permission` names for `plugin`, if it names one of its sets.
std::string_view set_named(std::string_view permission, std::string_view plugin) {
    // For plug-in "window", "core:default" gives "default" and "core:window:allow-close" gives
    // "allow-close"; for plug-in "dialog", "dialog:allow-open" gives "allow-open". A "core:"
    // permission for a non-core plug-in, an owner naming a core plug-in without "core:", and text
    // with no colon all give an empty name.
    std::size_t colon = permission.find(':');
    if (colon == std::string_view::npos) return {};
    std::string_view owner = permission.substr(0, colon), rest = permission.substr(colon + 1);
    if (owner == "core" && is_core(plugin)) {
        if (rest == "default") return rest;
        std::size_t second = rest.find(':');
        // "core:menu:x" asked for plug-in "window" names nothing, since the group must be the
        // plug-in itself.
        if (second != std::string_view::npos && rest.substr(0, second) == plugin) return rest.substr(second + 1);
        return {};
    }
    return owner == plugin && !is_core(plugin) ? rest : std::string_view{};
}

std::string permission_prefix(std::string_view plugin) {
    // Gives "core:window:" for a core group and "dialog:" for any other plug-in, so that each
    // listed id reads like a permission in a capability.
    return (is_core(plugin) ? "core:" : "") + std::string(plugin) + ":";
}

}  // namespace

bool grants(const Capability& capability, std::string_view window, std::string_view plugin,
            std::span<const PermissionSet> sets, std::string_view function) {
    // A window label not in the list refuses before any permission is looked at.
    if (std::find(capability.windows.begin(), capability.windows.end(), window) == capability.windows.end())
        return false;
    for (std::string_view permission : capability.permissions) {
        std::string_view name = set_named(permission, plugin);
        // An empty name means the permission is not about this plug-in, or ends with nothing after
        // its colon; either way it is skipped.
        if (name.empty()) continue;
        const PermissionSet* set = find_set(sets, name);
        if (set && set_holds(sets, *set, function)) return true;
    }
    return false;
}

std::string permissions_for(std::string_view plugin, std::span<const PermissionSet> sets,
                            std::string_view function) {
    std::string out;
    for (const PermissionSet& s : sets) {
        // Each set is checked with its includes followed, so a set that holds the function only
        // through an include is listed too.
        if (!set_holds(sets, s, function)) continue;
        if (!out.empty()) out += ", ";
        out.append(permission_prefix(plugin)).append(s.id);
    }
    return out;
}

}  // namespace vd::shell
