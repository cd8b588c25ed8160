#include "platform/trash.hpp"

#include <gio/gio.h>

namespace quillvane::platform {

std::optional<TrashFailure> move_to_trash(const std::string& real_path) {
  GFile* file = g_file_new_for_path(real_path.c_str());
  GError* error = nullptr;
  const gboolean moved = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (moved) return std::nullopt;
  TrashFailure failure;
  if (error) {
    failure.code = error->code;
    g_error_free(error);
  } else {
    failure.code = G_IO_ERROR_FAILED;
  }
  return failure;
}

int trash_code_for_errno(int errno_value) { return static_cast<int>(g_io_error_from_errno(errno_value)); }

}  // namespace quillvane::platform
