// The web view's context menu, cut down to editing: WebKit's own menu offers
// to open, download, reload and inspect, each of which would take the window
// away from the app or write a file outside the vault.
#pragma once

#include <webkit2/webkit2.h>

namespace vd::shell {

// Whether an item of this stock action stays: cut, copy, paste, delete,
// select all, the spelling items and the input-method, Unicode and emoji
// items. Everything else goes, custom items and actions WebKit adds later
// included.
bool is_editing_action(WebKitContextMenuAction action);

// Removes every item of `menu` but the editing ones, and the separators left
// with nothing to separate. Gives whether anything is left to show.
bool keep_editing_items(WebKitContextMenu* menu);

}  // namespace vd::shell
