#pragma once
// The name a save dialog answers. A name typed without an extension gets the
// chosen filter's, so that what is written is what the filter promised and
// the overwrite question is asked about that name. Pure: no GTK here.
#include <string>

#include "shell/core.hpp"

namespace quillvane::shell {

// `chosen` with ".{ext}" added when its file name has no extension (a name
// ending in "." takes the extension without a second dot); `ext` is the
// filter's first usable extension (not "*", no '/' or NUL). Unchanged when
// there is no filter or it has no usable extension.
std::string with_filter_extension(const std::string& chosen, const FileFilter* filter);

}  // namespace quillvane::shell
