/* Waits for a top-level window whose name begins with the given prefix to be
 * mapped and prints the wall-clock time it saw that, in Unix milliseconds.
 * Start it before the program. Exit 1 after the time-out (seconds).
 * Usage: x_mapwait PREFIX [TIMEOUT] */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: x_mapwait PREFIX [TIMEOUT]\n");
    return 2;
  }
  const char* prefix = argv[1];
  const double deadline = now_ms() + (argc > 2 ? atof(argv[2]) : 60.0) * 1000.0;
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "x_mapwait: cannot open display\n");
    return 2;
  }
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  printf("ready\n");
  fflush(stdout);
  const int fd = ConnectionNumber(d);
  while (now_ms() < deadline) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type != MapNotify) continue;
      const double at = now_ms();
      char* name = NULL;
      if (XFetchName(d, e.xmap.window, &name) && name) {
        const int match = strncmp(name, prefix, strlen(prefix)) == 0;
        XFree(name);
        if (match) {
          printf("%.3f\n", at);
          XCloseDisplay(d);
          return 0;
        }
      }
    }
    fd_set in;
    FD_ZERO(&in);
    FD_SET(fd, &in);
    struct timeval tv = {0, 50000};
    select(fd + 1, &in, NULL, NULL, &tv);
  }
  XCloseDisplay(d);
  return 1;
}
