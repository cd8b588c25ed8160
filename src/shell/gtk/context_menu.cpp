/*
 * Removes the stock entries that would navigate, download, open windows or inspect from a WebKit
 * context menu, then tidies the separators left behind. The result tells the caller whether
 * anything remains to show.
 */
#include "shell/gtk/context_menu.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace quillvane::shell {
namespace {

// Entries that load something else into the window or open a new one.
constexpr std::array kNavigation = {
    WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
    WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
    WEBKIT_CONTEXT_MENU_ACTION_STOP,
    WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
};

bool is_separator(WebKitContextMenuItem* item) { return webkit_context_menu_item_is_separator(item); }

// Copies the item pointers first, because removing an item changes the list that WebKit owns and
// would upset a walk over it. The items still belong to the menu.
std::vector<WebKitContextMenuItem*> items_of(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> items;
  for (GList* it = webkit_context_menu_get_items(menu); it; it = it->next)
    items.push_back(static_cast<WebKitContextMenuItem*>(it->data));
  return items;
}

}  // namespace

bool strip_navigation(WebKitContextMenu* menu) {
  for (auto* item : items_of(menu))
    if (std::find(kNavigation.begin(), kNavigation.end(), webkit_context_menu_item_get_stock_action(item)) !=
        kNavigation.end())
      webkit_context_menu_remove(menu, item);

  // No separator at either end or right after another.
  WebKitContextMenuItem* last_kept = nullptr;
  // Reads the menu afresh, since the removals above can bring separators together. Separator,
  // Copy, Separator, Separator becomes Copy, Separator here: the first has nothing before it and
  // the last follows another.
  for (auto* item : items_of(menu)) {
    if (is_separator(item) && (!last_kept || is_separator(last_kept)))
      webkit_context_menu_remove(menu, item);
    else
      last_kept = item;
  }
  // At most one separator can still trail, as the loop never keeps two in a row.
  if (last_kept && is_separator(last_kept)) webkit_context_menu_remove(menu, last_kept);
  return webkit_context_menu_get_n_items(menu) == 0;
}

}  // namespace quillvane::shell
