/* Asks the top-level window with the given name to close, as a window
 * manager's close button does (WM_DELETE_WINDOW). Exit 0 when sent, 1 when
 * no such window is mapped. Usage: x_close NAME */
#include <stdio.h>
#include <string.h>

#include "x_find.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: x_close NAME\n");
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "x_close: cannot open display\n");
    return 2;
  }
  Window w = x_find_window(d, DefaultRootWindow(d), argv[1]);
  if (!w) {
    XCloseDisplay(d);
    return 1;
  }
  XEvent e;
  memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &e);
  XFlush(d);
  XCloseDisplay(d);
  return 0;
}
