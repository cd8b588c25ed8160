/* A file manager on the session bus that only records what it is asked to
 * show: it owns org.freedesktop.FileManager1 and prints each item of every
 * ShowItems call as one line on standard output ("ready" first, once the name
 * is owned). Usage: fake_file_manager */
#include <gio/gio.h>
#include <stdio.h>

static const char* introspection =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='URIs' direction='in'/>"
    "<arg type='s' name='StartupId' direction='in'/></method>"
    "<method name='ShowFolders'><arg type='as' name='URIs' direction='in'/>"
    "<arg type='s' name='StartupId' direction='in'/></method>"
    "</interface></node>";

static void on_call(GDBusConnection* c, const gchar* sender, const gchar* path, const gchar* iface,
                    const gchar* method, GVariant* params, GDBusMethodInvocation* call, gpointer data) {
  (void)c, (void)sender, (void)path, (void)iface, (void)data;
  GVariantIter* uris = NULL;
  const gchar* startup = NULL;
  g_variant_get(params, "(as&s)", &uris, &startup);
  const gchar* uri;
  while (g_variant_iter_loop(uris, "&s", &uri)) printf("%s %s\n", method, uri);
  fflush(stdout);
  g_variant_iter_free(uris);
  g_dbus_method_invocation_return_value(call, NULL);
}

static GDBusNodeInfo* node;

static void on_bus(GDBusConnection* c, const gchar* name, gpointer data) {
  (void)name, (void)data;
  static const GDBusInterfaceVTable vtable = {on_call, NULL, NULL, {0}};
  g_dbus_connection_register_object(c, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable, NULL, NULL,
                                    NULL);
}

static void on_name(GDBusConnection* c, const gchar* name, gpointer data) {
  (void)c, (void)name, (void)data;
  printf("ready\n");
  fflush(stdout);
}

static void on_lost(GDBusConnection* c, const gchar* name, gpointer data) {
  (void)c, (void)name;
  g_main_loop_quit(data);
}

int main(void) {
  node = g_dbus_node_info_new_for_xml(introspection, NULL);
  GMainLoop* loop = g_main_loop_new(NULL, FALSE);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name,
                 on_lost, loop, NULL);
  g_main_loop_run(loop);
  return 1;
}
