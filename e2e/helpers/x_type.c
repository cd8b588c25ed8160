/* Types into the top-level window with the given name as a person would:
 * gives it the keyboard focus and sends keys through XTest. Each argument
 * after the name is either text, typed character by character, or a key
 * with modifiers written "+ctrl+a", "+Return", "+Escape", or a pause
 * written "~40" (milliseconds).
 * Exit 0 when sent, 1 when no such window is mapped.
 * Usage: x_type NAME (TEXT|+KEY|~MS)... */
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "x_find.h"

static void key(Display* d, KeyCode code, Bool down) {
  XTestFakeKeyEvent(d, code, down, 0);
  XFlush(d);
  usleep(8000);
}

/* Presses `sym` with the given modifier keys held. */
static int press(Display* d, KeySym sym, const KeySym* mods, int n_mods) {
  KeyCode code = XKeysymToKeycode(d, sym);
  if (!code) return 0;
  KeyCode held[4];
  int n = 0;
  for (int i = 0; i < n_mods && n < 4; ++i) held[n++] = XKeysymToKeycode(d, mods[i]);
  /* A symbol on the key's second level needs Shift. */
  if (XkbKeycodeToKeysym(d, code, 0, 0) != sym && XkbKeycodeToKeysym(d, code, 0, 1) == sym && n < 4)
    held[n++] = XKeysymToKeycode(d, XK_Shift_L);
  for (int i = 0; i < n; ++i) key(d, held[i], True);
  key(d, code, True);
  key(d, code, False);
  for (int i = n - 1; i >= 0; --i) key(d, held[i], False);
  return 1;
}

static int combo(Display* d, const char* spec) {
  KeySym mods[3];
  int n = 0;
  char buf[64];
  snprintf(buf, sizeof buf, "%s", spec);
  char* part = strtok(buf, "+");
  KeySym sym = NoSymbol;
  while (part) {
    char* next = strtok(NULL, "+");
    if (!next) {
      sym = XStringToKeysym(part);
    } else if (n < 3) {
      mods[n++] = strcmp(part, "ctrl") == 0 ? XK_Control_L : strcmp(part, "shift") == 0 ? XK_Shift_L : XK_Alt_L;
    }
    part = next;
  }
  return sym != NoSymbol && press(d, sym, mods, n);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: x_type NAME (TEXT|+KEY|~MS)...\n");
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "x_type: cannot open display\n");
    return 2;
  }
  Window w = x_find_window(d, DefaultRootWindow(d), argv[1]);
  if (!w) {
    XCloseDisplay(d);
    return 1;
  }
  XRaiseWindow(d, w);
  XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
  XSync(d, False);
  usleep(200000);
  int ok = 1;
  for (int i = 2; i < argc && ok; ++i) {
    if (argv[i][0] == '+') {
      ok = combo(d, argv[i] + 1);
    } else if (argv[i][0] == '~') {
      usleep((useconds_t)atoi(argv[i] + 1) * 1000);
    } else {
      for (const char* c = argv[i]; *c && ok; ++c) ok = press(d, (KeySym)(unsigned char)*c, NULL, 0);
    }
  }
  XCloseDisplay(d);
  if (!ok) fprintf(stderr, "x_type: a key has no code on this keyboard\n");
  return ok ? 0 : 2;
}
