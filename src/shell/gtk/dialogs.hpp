#pragma once
// The page's dialogs on GTK: the message box, and the file chooser, whose
// save form asks itself before a name with an added extension replaces a
// file. Main thread only; `parent` may be null. `done` answers once, with
// the JSON of the button's label, the chosen path(s), or null.
#include <gtk/gtk.h>

#include "app/invocation.hpp"
#include "shell/core.hpp"

namespace quillvane::shell {

void show_message_dialog(GtkWindow* parent, MessageDialogRequest request, app::Resolver done);
void show_file_dialog(GtkWindow* parent, FileDialogRequest request, app::Resolver done);

}  // namespace quillvane::shell
