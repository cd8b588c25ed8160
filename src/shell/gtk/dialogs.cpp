/*
 * Builds GTK message boxes and native file choosers from a request and answers each through its
 * resolver once the user responds. Both show functions return at once: the state a dialog needs
 * lives on the heap until its response signal. For a message box the signal closure owns that
 * state, while a file dialog's state owns the chooser and deletes itself on answering. An accepted
 * save may pass through a second dialog first, which either answers or sends the user back to the
 * same chooser.
 */
#include "shell/gtk/dialogs.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "shell/gtk/save_name.hpp"

namespace quillvane::shell {
namespace {

using text::sanitize_utf8;

// One open file dialog: its answer, and the filters it offers.
struct FileDialog {
  app::Resolver done;
  bool multiple;
  bool save;
  // Pairs each GTK filter with the request's own, so the chooser's current filter can be matched
  // by pointer. The chooser keeps the filters alive; these pointers own nothing.
  std::vector<std::pair<GtkFileFilter*, FileFilter>> filters;
  std::unique_ptr<GtkFileChooserNative, decltype(&g_object_unref)> chooser{nullptr, g_object_unref};

  GtkFileChooser* file_chooser() const { return GTK_FILE_CHOOSER(chooser.get()); }
  // Ends the dialog's life: the object and its reference to the chooser are gone on return, so
  // callers return right after it and touch `p` no more.
  void finish(const nlohmann::json& answer) {
    done(app::Reply::value(json_text(answer)));
    delete this;
  }
  // The filter shown when the dialog was accepted; the first one when the
  // chooser does not say.
  const FileFilter* chosen_filter() const {
    GtkFileFilter* current = gtk_file_chooser_get_filter(file_chooser());
    for (const auto& [gtk_filter, filter] : filters)
      if (gtk_filter == current) return &filter;
    // Null when the request had no filters. The pointer refers into this object, so it is good
    // only until `finish`.
    return filters.empty() ? nullptr : &filters.front().second;
  }
};

// The question GTK would have asked, about the name with its extension.
// Replace answers it; otherwise the chooser comes back with that name.
void confirm_replace(FileDialog* p, const std::string& named) {
  const std::filesystem::path target(named);
  GtkWindow* parent = gtk_native_dialog_get_transient_for(GTK_NATIVE_DIALOG(p->chooser.get()));
  // File names may hold bytes that are not UTF-8, which GTK text must be; the cleaned name is for
  // display only, and the path answered stays as it was.
  GtkWidget* question = gtk_message_dialog_new(
      parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
      "A file named \u201c%s\u201d already exists. Do you want to replace it?",
      sanitize_utf8(target.filename().string()).c_str());
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(question),
      "The file already exists in \u201c%s\u201d. Replacing it will overwrite its contents.",
      sanitize_utf8(target.parent_path().filename().string()).c_str());
  gtk_window_set_title(GTK_WINDOW(question), "Replace file?");
  gtk_dialog_add_button(GTK_DIALOG(question), "_Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(question), "_Replace", GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_ACCEPT);
  struct Asked {
    FileDialog* dialog;
    std::string named;
  };
  g_signal_connect_data(
      question, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto* asked = static_cast<Asked*>(data);
        FileDialog* p = asked->dialog;
        // Copied, as `asked` goes with the signal closure when the question is destroyed.
        const std::string named = asked->named;
        gtk_widget_destroy(GTK_WIDGET(d));  // frees `asked`
        if (response == GTK_RESPONSE_ACCEPT) return p->finish(named);
        const std::filesystem::path again(named);
        // Any other response, closing the question included, lands here. The same chooser is shown
        // again with its handler still connected, so its next response runs through
        // `on_file_dialog_response` afresh.
        gtk_file_chooser_set_current_folder(p->file_chooser(), again.parent_path().c_str());
        gtk_file_chooser_set_current_name(p->file_chooser(), again.filename().c_str());
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(p->chooser.get()));
      }),
      new Asked{p, named}, [](gpointer data, GClosure*) { delete static_cast<Asked*>(data); }, GConnectFlags(0));
  gtk_widget_show(question);
}

void on_file_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* p = static_cast<FileDialog*>(data);
  if (response != GTK_RESPONSE_ACCEPT) return p->finish(nullptr);
  nlohmann::json list = nlohmann::json::array();
  // GTK hands over both the list and its strings; the deleter frees the two together, after the
  // JSON has copied the paths.
  const std::unique_ptr<GSList, void (*)(GSList*)> files(gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog)),
                                                         [](GSList* l) { g_slist_free_full(l, g_free); });
  for (GSList* it = files.get(); it; it = it->next) list.push_back(static_cast<const char*>(it->data));
  // Tested before `save`: a request for several files gets an array even for a single path, and no
  // extension is added to its paths.
  if (p->multiple) return p->finish(list);
  if (list.empty()) return p->finish(nullptr);
  std::string path = list.front().get<std::string>();
  if (!p->save) return p->finish(path);
  const std::string named = with_filter_extension(path, p->chosen_filter());
  std::error_code ec;
  // An unchanged name was already asked about by GTK. If `/d/report` became `/d/report.csv`, GTK
  // only checked the former, so an existing `report.csv` needs the question here.
  if (named == path || !std::filesystem::exists(named, ec)) return p->finish(named);
  confirm_replace(p, named);
}

}  // namespace

void show_message_dialog(GtkWindow* parent, MessageDialogRequest request, app::Resolver done) {
  const GtkMessageType type = request.kind == "error"     ? GTK_MESSAGE_ERROR
                              : request.kind == "warning" ? GTK_MESSAGE_WARNING
                                                          : GTK_MESSAGE_INFO;
  // The message goes in through "%s", so that a percent sign in it, as in "50% done", is not read
  // as a format.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                             sanitize_utf8(request.message).c_str());
  if (!request.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), sanitize_utf8(request.title).c_str());
  const std::string ok = request.ok_label.empty() ? "Ok" : request.ok_label;
  std::string cancel;
  // `cancel` stays empty only when there is no such button, since an empty label becomes "Cancel";
  // the response handler relies on this to tell the two cases apart.
  if (request.cancel_label) {
    cancel = request.cancel_label->empty() ? "Cancel" : *request.cancel_label;
    gtk_dialog_add_button(GTK_DIALOG(dialog), sanitize_utf8(cancel).c_str(), GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_add_button(GTK_DIALOG(dialog), sanitize_utf8(ok).c_str(), GTK_RESPONSE_OK);
  struct Pending {
    app::Resolver done;
    std::string ok, cancel;
  };
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        // Closing the box without a button counts as cancel if there is a cancel button, else as
        // OK: a plain notice with "Ok" answers "Ok" even when dismissed with Escape.
        const bool cancelled = response != GTK_RESPONSE_OK && !p->cancel.empty();
        // Answered before the destroy, which frees `p`.
        p->done(app::Reply::value(json_text(cancelled ? p->cancel : p->ok)));
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      new Pending{std::move(done), ok, cancel}, [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); },
      GConnectFlags(0));
  gtk_widget_show(dialog);
}

void show_file_dialog(GtkWindow* parent, FileDialogRequest request, app::Resolver done) {
  const GtkFileChooserAction action = request.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string title = request.title.empty() ? (request.save ? "Save" : "Open") : request.title;
  auto* pending = new FileDialog{std::move(done), request.multiple, request.save, {}};
  // The caller owns a native chooser, so `pending` must hold it while it is open. The null labels
  // leave GTK's own button texts.
  pending->chooser.reset(gtk_file_chooser_native_new(sanitize_utf8(title).c_str(), parent, action, nullptr, nullptr));
  GtkFileChooser* fc = pending->file_chooser();
  gtk_file_chooser_set_select_multiple(fc, request.multiple);
  gtk_file_chooser_set_create_folders(fc, request.can_create_directories);
  // GTK asks about the name as typed; a name that gets an extension added
  // is asked about here, once it has it.
  if (request.save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  for (const auto& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    std::string name = f.name;
    for (const auto& ext : f.extensions) {
      const std::string pattern = ext == "*" ? "*" : "*." + ext;
      gtk_file_filter_add_pattern(filter, pattern.c_str());
      // A filter without a name is labelled by its patterns: `png` and `jpg` give "*.png, *.jpg".
      if (f.name.empty()) name += (name.empty() ? "" : ", ") + pattern;
    }
    gtk_file_filter_set_name(filter, sanitize_utf8(name).c_str());
    gtk_file_chooser_add_filter(fc, filter);
    pending->filters.emplace_back(filter, f);
  }
  if (request.default_path) {
    const std::filesystem::path p(*request.default_path);
    if (std::filesystem::is_directory(p)) {
      gtk_file_chooser_set_current_folder(fc, p.c_str());
    } else {
      // A relative path sets no folder: `out/a.csv` only suggests `a.csv`, and only when saving.
      // `/home/out/a.csv` opens `/home/out` as well.
      if (p.has_parent_path() && p.is_absolute()) gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
      if (request.save && p.has_filename()) gtk_file_chooser_set_current_name(fc, p.filename().c_str());
    }
  }
  // From here `pending` is released only through `finish`, by way of this handler.
  g_signal_connect(pending->chooser.get(), "response", G_CALLBACK(on_file_dialog_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(pending->chooser.get()));
}

}  // namespace quillvane::shell
