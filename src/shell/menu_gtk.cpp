#include "shell/menu_gtk.h"

#include <vector>

namespace vd::shell {

bool is_editing_action(WebKitContextMenuAction action) {
    switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
        return true;
    default:
        return false;
    }
}

bool keep_editing_items(WebKitContextMenu* menu) {
    // Decided over the whole list first: removing an item frees it and
    // changes the list.
    std::vector<WebKitContextMenuItem*> drop;
    WebKitContextMenuItem* separator = nullptr;  // waits for an item after it
    bool kept_any = false;
    for (GList* at = webkit_context_menu_get_items(menu); at; at = at->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(at->data);
        if (webkit_context_menu_item_is_separator(item)) {
            if (kept_any && !separator) separator = item;
            else drop.push_back(item);
        } else if (is_editing_action(webkit_context_menu_item_get_stock_action(item))) {
            separator = nullptr;
            kept_any = true;
        } else {
            drop.push_back(item);
        }
    }
    if (separator) drop.push_back(separator);
    for (WebKitContextMenuItem* item : drop) webkit_context_menu_remove(menu, item);
    return kept_any;
}

}  // namespace vd::shell
