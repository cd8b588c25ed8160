// The scan as the program runs it, on one folder: the parallel walk into the
// tree, then the totals, the 100 largest files and the category sums.
//   qv_scan_bench FOLDER [--save]
// Prints entries per second and the peak memory of the process; --save then
// saves the scan's snapshot as scan_drive does (into $XDG_DATA_HOME) and
// prints how long that took.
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
#include "snapshots/snapshot.hpp"

using namespace quillvane;

int main(int argc, char** argv) {
  const bool save = argc == 3 && std::string(argv[2]) == "--save";
  if (argc != 2 && !save) {
    std::fprintf(stderr, "usage: qv_scan_bench FOLDER [--save]\n");
    return 2;
  }
  const std::string folder = std::filesystem::absolute(argv[1]).lexically_normal().string();
  ::setenv("QUILLVANE_DRIVES", ("B=" + folder).c_str(), 1);
  if (!platform::configure_work_pool()) std::fprintf(stderr, "work pool stack size not set\n");

  const auto start = std::chrono::steady_clock::now();
  auto scan = std::make_shared<scanner::ActiveScan>(scanner::volume_cluster_size("B:/"));
  records::ScanResult result;
  // The index of files of several links is kept as the program keeps it.
  result.root = scanner::scan_directory("B:/", scan, 0, &result.links);
  const records::FolderEntry& root = result.root;
  const auto walked = std::chrono::steady_clock::now();
  scanner::TreeTotals totals = scanner::collect_tree_totals(root);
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
  if (save) {
    result.largest_files = std::move(totals.largest_files);
    result.category_totals = std::move(totals.category_totals);
    result.size_on_disk_measured = true;
    const auto before = std::chrono::steady_clock::now();
    const Status saved = snapshots::save_snapshot_file("B", result);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    if (!saved) {
      std::fprintf(stderr, "save failed: %s\n", saved.error().c_str());
      std::_Exit(1);
    }
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("save %.3f peak_rss_mib %.1f\n", took, static_cast<double>(usage.ru_maxrss) / 1024.0);
    std::fflush(stdout);
  }
  // The program keeps a finished tree in its cache; taking it apart is no
  // part of a scan, so the process ends without doing so.
  std::_Exit(0);
}
