#pragma once
// The page's build output, compressed at build time (see tools/embed_assets).
#include "shell/assets.hpp"

namespace quillvane::page {

shell::PageAssets embedded_page_assets();

}  // namespace quillvane::page
