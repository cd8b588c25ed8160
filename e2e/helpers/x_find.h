/* Finds the mapped top-level window with the given name (WM_NAME). */
#pragma once
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <string.h>

/* Walks the tree depth first from `w`, testing a window before its children, and returns the first
   viewable one whose name matches exactly, or 0. */
static Window x_find_window(Display* d, Window w, const char* name) {
  char* wm_name = NULL;
  XWindowAttributes attr;
  if (XGetWindowAttributes(d, w, &attr) && attr.map_state == IsViewable && XFetchName(d, w, &wm_name) && wm_name) {
    int same = strcmp(wm_name, name) == 0;
    XFree(wm_name);
    if (same) return w;
  }
  Window root, parent, *children = NULL;
  unsigned n = 0;
  Window found = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n)) {
    /* A match ends the loop instead of returning, so the child list is still freed. */
    for (unsigned i = 0; i < n && !found; ++i) found = x_find_window(d, children[i], name);
    if (children) XFree(children);
  }
  return found;
}
