// The scan as the program runs it, on one folder: the parallel walk into the
// tree, then the totals, the 100 largest files and the category sums.
//   qv_scan_bench FOLDER
// Prints entries per second and the peak memory of the process.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/drives.hpp"
#include "platform/work_pool.hpp"
#include "scanner/scan_totals.hpp"
#include "scanner/walk.hpp"

using namespace quillvane;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qv_scan_bench FOLDER\n");
    return 2;
  }
  const std::string folder = std::filesystem::absolute(argv[1]).lexically_normal().string();
  ::setenv("QUILLVANE_DRIVES", ("B=" + folder).c_str(), 1);
  if (!platform::configure_work_pool()) std::fprintf(stderr, "work pool stack size not set\n");

  const auto start = std::chrono::steady_clock::now();
  auto scan = std::make_shared<scanner::ActiveScan>(scanner::volume_cluster_size("B:/"));
  const records::FolderEntry root = scanner::scan_directory("B:/", scan, 0);
  const auto walked = std::chrono::steady_clock::now();
  const scanner::TreeTotals totals = scanner::collect_tree_totals(root);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  const uint64_t entries = root.file_count + root.subfolder_count + 1;
  const double peak = static_cast<double>(usage.ru_maxrss) * 1024.0;
  std::printf("entries %llu files %llu folders %llu errors %zu largest %zu categories %zu\n",
              static_cast<unsigned long long>(entries), static_cast<unsigned long long>(root.file_count),
              static_cast<unsigned long long>(root.subfolder_count + 1), scan->errors.lock()->size(),
              totals.largest_files.size(), totals.category_totals.size());
  std::printf("walk %.3f ", std::chrono::duration<double>(walked - start).count());
  std::printf("seconds %.3f entries/s %.0f peak_rss_mib %.1f bytes/entry %.0f\n", seconds,
              static_cast<double>(entries) / seconds, peak / (1024.0 * 1024.0), peak / static_cast<double>(entries));
  std::fflush(stdout);
  // The program keeps a finished tree in its cache; taking it apart is no
  // part of a scan, so the process ends without doing so.
  std::_Exit(0);
}
