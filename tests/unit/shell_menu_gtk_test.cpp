// The web view's context menu, filtered as the window shows it: menus are
// built from WebKit's own stock items, as WebKit builds them for a link, an
// image, the page, a selection and a text field.
#include <gtest/gtest.h>

#include <vector>

#include "shell/menu_gtk.h"

namespace {

using vd::shell::keep_editing_items;

using Actions = std::vector<WebKitContextMenuAction>;
// In a table of items: a separator, a custom item the app would add, and an
// item holding a submenu of its own (WebKit's font menu).
constexpr auto kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
constexpr auto kCustom = WEBKIT_CONTEXT_MENU_ACTION_CUSTOM;

WebKitContextMenu* build(const Actions& actions) {
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (WebKitContextMenuAction a : actions) {
        WebKitContextMenuItem* item;
        if (a == kSeparator) {
            item = webkit_context_menu_item_new_separator();
        } else if (a == kCustom) {
            GSimpleAction* action = g_simple_action_new("custom", nullptr);
            item = webkit_context_menu_item_new_from_gaction(G_ACTION(action), "Custom", nullptr);
            g_object_unref(action);
        } else {
            item = webkit_context_menu_item_new_from_stock_action(a);
            if (a == WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU) {
                WebKitContextMenu* fonts = webkit_context_menu_new();
                webkit_context_menu_append(fonts, webkit_context_menu_item_new_from_stock_action(
                                                      WEBKIT_CONTEXT_MENU_ACTION_BOLD));
                webkit_context_menu_item_set_submenu(item, fonts);
            }
        }
        webkit_context_menu_append(menu, item);
    }
    return menu;
}

Actions actions_of(WebKitContextMenu* menu) {
    Actions out;
    for (GList* at = webkit_context_menu_get_items(menu); at; at = at->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(at->data);
        out.push_back(webkit_context_menu_item_is_separator(item) ? kSeparator
                                                                  : webkit_context_menu_item_get_stock_action(item));
    }
    return out;
}

TEST(ContextMenu, KeepsTheEditingItemsOnly) {
    struct Case {
        const char* where;
        Actions built;  // as WebKit builds the menu
        Actions shown;  // what is left of it
    };
    const Case cases[] = {
        {"a link in a note",
         {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
          WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD},
         {}},
        {"an image in a link",
         {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
          WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, kSeparator,
          WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
          WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD},
         {}},
        {"the page, with the inspector on",
         {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_STOP,
          WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
         {}},
        {"selected text in a note, with a link in it",
         {WEBKIT_CONTEXT_MENU_ACTION_COPY, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
          WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
         {WEBKIT_CONTEXT_MENU_ACTION_COPY}},
        {"a misspelt word in a note editor",
         {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, kSeparator,
          WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, kSeparator,
          WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
          WEBKIT_CONTEXT_MENU_ACTION_DELETE, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSeparator,
          WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
          WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
         {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, kSeparator,
          WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, kSeparator,
          WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
          WEBKIT_CONTEXT_MENU_ACTION_DELETE, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSeparator,
          WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
          WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI}},
        {"a text field with no word to check",
         {WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR, kSeparator,
          WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT},
         {WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR, kSeparator,
          WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT}},
        // Separators that would end up first, last or side by side go too.
        {"formatting and custom items between editing ones",
         {kSeparator, WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, kSeparator,
          WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU, kCustom, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_BOLD, kSeparator,
          WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSeparator, kCustom},
         {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, kSeparator,
          WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}},
        {"a video",
         {WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
          WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY,
          WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE, WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS,
          WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP, WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN, kSeparator,
          WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
          WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD, WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW},
         {}},
    };
    for (const auto& c : cases) {
        WebKitContextMenu* menu = build(c.built);
        ASSERT_EQ(actions_of(menu), c.built) << c.where;
        EXPECT_EQ(keep_editing_items(menu), !c.shown.empty()) << c.where;
        EXPECT_EQ(actions_of(menu), c.shown) << c.where;
        g_object_unref(menu);
    }
}

TEST(ContextMenu, OfEveryStockItemOnlyTheEditingOnesStay) {
    Actions every;
    for (int a = WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK; a <= WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT; ++a)
        every.push_back(static_cast<WebKitContextMenuAction>(a));
    WebKitContextMenu* menu = build(every);
    ASSERT_TRUE(keep_editing_items(menu));
    // In WebKit's order.
    const Actions editing = {
        WEBKIT_CONTEXT_MENU_ACTION_COPY,           WEBKIT_CONTEXT_MENU_ACTION_CUT,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE,          WEBKIT_CONTEXT_MENU_ACTION_DELETE,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,     WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
        WEBKIT_CONTEXT_MENU_ACTION_UNICODE,        WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
        WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
        WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR,
        WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,   WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
    };
    EXPECT_EQ(actions_of(menu), editing);
    g_object_unref(menu);
}

}  // namespace
