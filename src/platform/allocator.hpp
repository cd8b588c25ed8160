#pragma once
// The heap allocator in use, as memory bounds must count it.
#include "base/allocator_cost.hpp"

namespace quillvane::platform {

// What the allocator holds for each request: its rounding measured once
// (from the sizes it really gives), with the header it keeps beside each
// block. Any thread may call.
const AllocatorCost& allocator_cost();

}  // namespace quillvane::platform
