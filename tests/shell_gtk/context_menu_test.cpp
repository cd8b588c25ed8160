/*
 * Builds real WebKit context menus from lists of stock actions, runs strip_navigation over them
 * and compares what is left. The helper turns a list into a menu and the menu back into a list, so
 * each case reads as plain input and output. The cases cover the removal of navigation, the
 * tidying of separators and the answer that says whether the menu came out empty.
 */
#include "shell/gtk/context_menu.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quillvane::shell {
namespace {

using Actions = std::vector<WebKitContextMenuAction>;
// Stands for a separator in the lists, in both directions, so the tests can check where separators
// remain.
constexpr auto kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

Actions strip(const Actions& in, bool* empty = nullptr) {
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (auto a : in)
    webkit_context_menu_append(menu, a == kSeparator ? webkit_context_menu_item_new_separator()
                                                     : webkit_context_menu_item_new_from_stock_action(a));
  const bool nothing = strip_navigation(menu);
  if (empty) *empty = nothing;
  Actions out;
  // The list belongs to the menu, so it is walked without being freed, and the menu is released
  // only after the last item is read.
  for (GList* it = webkit_context_menu_get_items(menu); it; it = it->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(it->data);
    out.push_back(webkit_context_menu_item_is_separator(item) ? kSeparator
                                                              : webkit_context_menu_item_get_stock_action(item));
  }
  g_object_unref(menu);
  return out;
}

TEST(ContextMenu, OffersNoNavigation) {
  bool empty = false;
  // The page's own menu outside text fields: nothing is left to show.
  EXPECT_EQ(strip({WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
                   WEBKIT_CONTEXT_MENU_ACTION_STOP, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
                  &empty),
            Actions{});
  EXPECT_TRUE(empty);
  // A link: copying stays, opening goes.
  EXPECT_EQ(strip({WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
                   WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
                   kSeparator, WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
                  &empty),
            Actions{WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD});
  // The flag was still true from the case before, so this also shows that it is set anew.
  EXPECT_FALSE(empty);
}

TEST(ContextMenu, KeepsTheEditingEntriesOfTextFields) {
  const Actions field = {WEBKIT_CONTEXT_MENU_ACTION_CUT,         WEBKIT_CONTEXT_MENU_ACTION_COPY,
                         WEBKIT_CONTEXT_MENU_ACTION_PASTE,       WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
                         WEBKIT_CONTEXT_MENU_ACTION_DELETE,      kSeparator,
                         WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,  kSeparator,
                         WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI};
  // Nothing here navigates, so entries, order and both inner separators must come back unchanged.
  EXPECT_EQ(strip(field), field);
  // Separators left at an end or doubled by a removal go too.
  EXPECT_EQ(strip({WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_COPY, kSeparator,
                   WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSeparator}),
            (Actions{WEBKIT_CONTEXT_MENU_ACTION_COPY, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}));
}

}  // namespace
}  // namespace quillvane::shell
