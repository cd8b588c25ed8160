/* Drags a file onto the screen as a person would: shows a small drag source
 * at the top right of the screen offering URI as text/uri-list, moves the
 * real pointer (XTest) from it to X,Y and releases the button there.
 * Exit 0 when the target took the drop (it asked for the data), else 1.
 * Usage: x_drop URI X Y */
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdlib.h>

static const char* uri;
static int from_x, from_y, to_x, to_y;
static int step;
static gboolean data_sent;

static void on_data_get(GtkWidget* w, GdkDragContext* c, GtkSelectionData* data, guint info, guint time, gpointer u) {
  (void)w, (void)c, (void)info, (void)time, (void)u;
  const gchar* uris[] = {uri, NULL};
  gtk_selection_data_set_uris(data, (gchar**)uris);
  data_sent = TRUE;
}

static gboolean finish(gpointer u) {
  (void)u;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

static void on_drag_end(GtkWidget* w, GdkDragContext* c, gpointer u) {
  (void)w, (void)c, (void)u;
  g_timeout_add(300, finish, NULL);
}

static gboolean tick(gpointer u) {
  (void)u;
  Display* d = gdk_x11_get_default_xdisplay();
  const int moves = 20;
  if (step == 0) {
    XTestFakeMotionEvent(d, -1, from_x, from_y, 0);
  } else if (step == 1) {
    XTestFakeButtonEvent(d, 1, True, 0);
  } else if (step <= 1 + moves) {
    const int i = step - 1;
    XTestFakeMotionEvent(d, -1, from_x + (to_x - from_x) * i / moves, from_y + (to_y - from_y) * i / moves, 0);
  } else if (step <= 1 + moves + 5) {
    XTestFakeMotionEvent(d, -1, to_x + (step % 2), to_y, 0); /* hover so the target answers */
  } else {
    XTestFakeButtonEvent(d, 1, False, 0);
    XFlush(d);
    g_timeout_add(5000, finish, NULL);
    return G_SOURCE_REMOVE;
  }
  XFlush(d);
  ++step;
  return G_SOURCE_CONTINUE;
}

static gboolean start_ticks(gpointer u) {
  (void)u;
  g_timeout_add(40, tick, NULL);
  return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    g_printerr("usage: x_drop URI X Y\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  uri = argv[1];
  to_x = atoi(argv[2]);
  to_y = atoi(argv[3]);
  GdkScreen* screen = gdk_screen_get_default();
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const int screen_w = gdk_screen_get_width(screen);
  G_GNUC_END_IGNORE_DEPRECATIONS
  GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_default_size(GTK_WINDOW(window), 80, 80);
  gtk_window_move(GTK_WINDOW(window), screen_w - 90, 10);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetEntry targets[] = {{(gchar*)"text/uri-list", 0, 0}};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_data_get), NULL);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_drag_end), NULL);
  gtk_widget_show_all(window);
  from_x = screen_w - 50;
  from_y = 50;
  g_timeout_add(600, start_ticks, NULL);
  gtk_main();
  g_print(data_sent ? "dropped\n" : "not dropped\n");
  return data_sent ? 0 : 1;
}
