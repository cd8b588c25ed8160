#pragma once
// Search and largest-file listings over a drive's cached tree. Each holds
// the cache lock for its whole traversal and answers copies.
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "scanner/cache.hpp"
#include "scanner/path_index.hpp"

namespace quillvane::scanner {

// The further spellings of a scope folder's text, tried in turn where the
// text names no folder: the first that names one is taken.
using Spellings = std::vector<std::string> (*)(std::string_view text);

// Trimmed, stripped of leading '.', ASCII lower case; empty items dropped.
std::vector<std::string> normalize_extensions(const std::vector<std::string>& extensions);

// Matches in the order of one depth-first walk with an explicit stack (a
// folder's children in stored order, then its subfolders' subtrees last
// first), cut at `limit`; a large tree is searched in parts on the work pool.
// A scope folder is its text, or where that names no folder its '/' form
// (`spellings` may give others). Each on the drive's key, or on its text read
// first ("Invalid drive letter: {}").
Result<std::vector<records::TreeNode>> search_scan_blocking(ScannerState& state, const DriveKey& key,
                                                            std::string_view query,
                                                            const std::vector<std::string>& extensions,
                                                            const std::vector<std::string>& folders, uint64_t limit,
                                                            Spellings spellings = slash_respelling);
Result<std::vector<records::TreeNode>> search_scan_blocking(ScannerState& state, std::string_view drive_letter,
                                                            std::string_view query,
                                                            const std::vector<std::string>& extensions,
                                                            const std::vector<std::string>& folders, uint64_t limit,
                                                            Spellings spellings = slash_respelling);
Result<std::vector<records::FileEntry>> list_largest_files_blocking(ScannerState& state, const DriveKey& key,
                                                                    uint64_t limit, bool by_allocated);
Result<std::vector<records::FileEntry>> list_largest_files_blocking(ScannerState& state, std::string_view drive_letter,
                                                                    uint64_t limit, bool by_allocated);
Result<std::vector<records::FileEntry>> list_category_files_blocking(ScannerState& state, const DriveKey& key,
                                                                     std::string_view category, uint64_t limit,
                                                                     bool by_allocated);
Result<std::vector<records::FileEntry>> list_category_files_blocking(ScannerState& state, std::string_view drive_letter,
                                                                     std::string_view category, uint64_t limit,
                                                                     bool by_allocated);

// Stable, larger first, by size on disk or logical size.
void sort_file_entries(std::vector<records::FileEntry>& files, bool by_allocated);

// The scope folders of a search that are found in the tree (each what
// find_folder answers for the first of its spellings that names one), after
// dropping those inside or equivalent to another listed folder.
std::vector<const records::FolderEntry*> find_search_folders(const records::FolderEntry& root,
                                                             const std::vector<std::string>& folders,
                                                             Spellings spellings = slash_respelling);

}  // namespace quillvane::scanner
