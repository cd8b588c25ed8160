#pragma once
// The window's own icon: the program's icon rendered at 16 x 16 when the
// program is built (tools/embed_icon writes its source).
#include "shell/config.hpp"

namespace quillvane::shell {

WindowIcon window_icon();

}  // namespace quillvane::shell
