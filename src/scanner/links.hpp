#pragma once
// A prune of a tree that holds files of several links (its LinkIndex not
// empty). Their blocks count in one link only, the first in stored order;
// a prune that removes it hands them to the next link that stays, so the
// tree goes on counting them once. Pure; the caller holds the tree.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.hpp"

namespace quillvane::scanner {

struct LinkedPrune {
  // The links that took over their file's blocks, in stored order.
  std::vector<std::string> moved;
  // Blocks of files whose every link in the tree went while links outside
  // it stay: they left the tree, not the drive.
  uint64_t kept_on_drive = 0;
};

// Removes every child whose stored path is in `sorted_paths` and recounts
// every folder bottom-up, as prune_folder does; moves the blocks as above and
// leaves `index` describing the pruned tree. Linear in the tree, plus the
// removed subtrees that hold a link.
LinkedPrune prune_linked(records::FolderEntry& root, const std::vector<std::string_view>& sorted_paths,
                         records::LinkIndex& index);

}  // namespace quillvane::scanner
