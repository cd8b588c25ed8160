#pragma once
// Shared orderings of scan records; all stable, one key each. The insertion
// forms serve short lists and give the same order as the general ones.
#include <string>
#include <vector>

#include "records/records.hpp"

namespace quillvane::scanner {

void sort_duplicate_groups(std::vector<records::DuplicateGroup>& groups);
void sort_report_rows(std::vector<records::CategoryTotal>& rows);
void insertion_sort_report_rows(std::vector<records::CategoryTotal>& rows, size_t sorted_prefix = 1);
void sort_scans_by_letter(std::vector<const std::string*>& keys);
void insertion_sort_scans_by_letter(std::vector<const std::string*>& keys, size_t sorted_prefix = 1);
void sort_node_refs_by_size(std::vector<const records::TreeNode*>& nodes, bool by_allocated);
void insertion_sort_node_refs_by_size(std::vector<const records::TreeNode*>& nodes, bool by_allocated,
                                      size_t sorted_prefix = 1);

// Children sorted largest first by logical size (the walk's order).
void sort_children_by_size(std::vector<records::TreeNode>& children);

}  // namespace quillvane::scanner
