// Makes a deterministic test tree for the scan benchmarks:
//   gen_tree --seed S --entries N --out DIR [--wide] [--narrow]
// Nested folders of Pareto-sized fan-out, a lognormal mix of file sizes (large
// files get sparse tails), a few symbolic and hard links, non-ASCII names, a
// path longer than 260 characters and an unreadable folder. The same seed and
// size give the same tree; a finished tree (DIR.done beside it) is reused.
// --wide adds, beside that same tree, wide/folders/files-100000 and
// wide/folders/files-1000 (that many files each, at depth three), which the
// page benchmark opens in the folder tree. The big one is two halves, "a-"
// and "b-" names, whose files have the same sizes one for one: the page
// benchmark deletes one half through the window and the other through the
// back end alone.
// --narrow makes a tree of another shape instead: of N entries, 94.1 % files
// in narrow folders of up to 1,100 entries (at 1,061,530 entries: 999,029
// files in 62,500 folders), names of 3 to 16 characters with spaces and
// dashes, and none of the traps.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// splitmix64: the same numbers with every compiler and library.
struct Rng {
  uint64_t s;
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
  uint64_t below(uint64_t n) { return next() % n; }
  double normal() {
    const double u1 = 1.0 - unit(), u2 = unit();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }
  // Pareto with minimum xm and shape alpha.
  double pareto(double xm, double alpha) { return xm / std::pow(1.0 - unit(), 1.0 / alpha); }
};

const char* const kWords[] = {"projects", "src",    "photos",  "music",   "docs",     "backup", "build",  "assets",
                              "data",     "notes",  "archive", "reports", "vendor",   "cache",  "lib",    "include",
                              "test",     "images", "video",   "travel",  "invoices", "drafts", "family", "work",
                              "games",    "config", "models",  "scripts", "old",      "misc",   "shared", "release"};
constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];

// Extensions weighted roughly as on a desktop drive.
const char* const kExtensions[] = {"txt",  "jpg", "jpg", "png", "png", "pdf", "docx", "cpp", "h",   "js",
                                   "json", "mp3", "mp4", "zip", "log", "dat", "html", "py",  "xml", "css",
                                   "jpeg", "ts",  "md",  "so",  "o",   "gz",  "mkv",  "wav", "bin", "cfg"};
constexpr size_t kExtensionCount = sizeof kExtensions / sizeof kExtensions[0];

struct Folder {
  std::string path;  // relative to the tree root, "" for the root
  unsigned depth;
};
struct File {
  uint32_t folder;
  std::string name;
  uint64_t size;
};

std::string join(const std::string& a, const std::string& b) { return a.empty() ? b : a + "/" + b; }

std::string folder_name(Rng& rng, size_t index) {
  std::string n = kWords[rng.below(kWordCount)];
  if (rng.below(3) == 0) n += std::string("-") + kWords[rng.below(kWordCount)];
  return n + "-" + std::to_string(index);
}

std::string file_name(Rng& rng, size_t index) {
  std::string n = kWords[rng.below(kWordCount)];
  n += "_" + std::to_string(index);
  if (rng.below(12) != 0) n += std::string(".") + kExtensions[rng.below(kExtensionCount)];
  return n;
}

uint64_t file_size(Rng& rng) {
  if (rng.below(20) == 0) return 0;
  // Median about 3 KiB, a long tail into the gigabytes.
  const double s = std::exp(8.0 + 2.6 * rng.normal());
  return static_cast<uint64_t>(std::min(s, 64.0 * 1024 * 1024 * 1024));
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "gen_tree: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

// Files up to 16 KiB are written whole; larger ones get 4 KiB of data and a
// sparse tail, which keeps a million-entry tree to a few GiB of disk.
void make_file(const std::string& path, uint64_t size, const std::vector<char>& data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) die("create " + path);
  const uint64_t written = size <= 16384 ? size : 4096;
  if (written && ::write(fd, data.data(), written) != static_cast<ssize_t>(written)) die("write " + path);
  if (size > written && ::ftruncate(fd, static_cast<off_t>(size)) != 0) die("truncate " + path);
  ::close(fd);
}

// 3 to 16 characters of letters, digits, spaces and dashes, never starting
// or ending with a space; some end in an extension within that length.
std::string narrow_name(Rng& rng) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789  --ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const size_t length = 3 + rng.below(14);
  std::string n;
  while (n.size() < length) {
    const char c = kChars[rng.below(sizeof kChars - 1)];
    if (c == ' ' && (n.empty() || n.size() + 1 == length)) continue;
    n.push_back(c);
  }
  if (length >= 8 && rng.below(2) == 0) {
    const std::string ext = kExtensions[rng.below(kExtensionCount)];
    if (ext.size() + 2 <= length) n.replace(length - ext.size() - 1, std::string::npos, "." + ext);
  }
  return n;
}

// The narrow tree's plan: folders breadth first, up to 8 below each, and the
// files spread over them in Pareto-drawn counts of at most 1,100 per folder.
void plan_narrow(Rng& rng, uint64_t entries, std::vector<Folder>& folders, std::vector<File>& files) {
  constexpr uint64_t kMaxPerFolder = 1100;
  const uint64_t file_total = entries * 999029 / 1061530;
  const uint64_t folder_total = std::max<uint64_t>(1, entries - file_total);  // the root among them
  std::vector<std::vector<std::string>> taken(folder_total);
  const auto unique_name = [&](uint32_t folder) {
    for (;;) {
      std::string n = narrow_name(rng);
      auto& names = taken[folder];
      if (std::find(names.begin(), names.end(), n) == names.end()) {
        names.push_back(n);
        return n;
      }
    }
  };
  folders.assign(1, {"", 0});
  for (size_t parent = 0; folders.size() < folder_total; parent = (parent + 1) % folders.size()) {
    const uint64_t n_sub = 1 + rng.below(8);
    for (uint64_t i = 0; i < n_sub && folders.size() < folder_total; ++i)
      folders.push_back(
          {join(folders[parent].path, unique_name(static_cast<uint32_t>(parent))), folders[parent].depth + 1});
  }
  std::vector<uint64_t> count(folders.size());
  double drawn = 0;
  std::vector<double> weight(folders.size());
  for (double& w : weight) drawn += (w = std::min(rng.pareto(1.0, 1.2), 200.0));
  uint64_t placed = 0;
  for (size_t f = 0; f < folders.size(); ++f)
    placed += count[f] = std::min<uint64_t>(kMaxPerFolder, static_cast<uint64_t>(weight[f] / drawn * file_total));
  while (placed < file_total) {
    const size_t f = rng.below(folders.size());
    if (count[f] < kMaxPerFolder) ++count[f], ++placed;
  }
  for (size_t f = 0; f < folders.size(); ++f)
    for (uint64_t i = 0; i < count[f]; ++i)
      files.push_back({static_cast<uint32_t>(f), unique_name(static_cast<uint32_t>(f)), file_size(rng)});
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t seed = 1, entries = 200000;
  bool wide = false, narrow = false;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--wide")
      wide = true;
    else if (a == "--narrow")
      narrow = true;
    else if (i + 1 >= argc)
      break;
    else if (a == "--seed")
      seed = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--entries")
      entries = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--out")
      out = argv[++i];
  }
  if (out.empty() || entries < 100) {
    std::fprintf(stderr, "usage: gen_tree --seed S --entries N --out DIR [--wide]\n");
    return 2;
  }
  const std::string done = out + ".done";
  const std::string stamp = "seed " + std::to_string(seed) + " entries " + std::to_string(entries) +
                            (wide ? " wide" : "") + (narrow ? " narrow" : "") + " v2\n";
  {
    std::ifstream in(done);
    std::string have((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A tree removed without its mark is made again.
    if (have == stamp && std::filesystem::is_directory(out)) {
      std::printf("reusing %s\n", out.c_str());
      return 0;
    }
  }
  std::error_code ec;
  std::filesystem::remove(done, ec);
  if (std::filesystem::exists(out)) {
    // An unfinished or different tree: start again.
    for (const auto& e : std::filesystem::recursive_directory_iterator(out, ec))
      if (e.is_directory(ec) && !e.is_symlink(ec))
        std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ec);
    std::filesystem::remove_all(out);
  }

  // The plan, drawn in one order from one generator.
  Rng rng{seed};
  std::vector<Folder> folders{{"", 0}};
  std::vector<File> files;
  std::deque<uint32_t> queue{0};
  uint64_t count = narrow ? entries : 1;
  if (narrow) plan_narrow(rng, entries, folders, files);
  while (count < entries) {
    if (queue.empty()) queue.push_back(0);  // keep growing from the root
    const uint32_t f = queue.front();
    queue.pop_front();
    const unsigned depth = folders[f].depth;
    const auto n_files = static_cast<uint64_t>(std::min(rng.pareto(2.0, 1.1) - 1.0, 3000.0));
    for (uint64_t i = 0; i < n_files && count < entries; ++i, ++count)
      files.push_back({f, file_name(rng, files.size()), file_size(rng)});
    uint64_t n_sub = depth >= 14 ? 0 : static_cast<uint64_t>(std::min(rng.pareto(1.0, 1.25) - 0.6, 60.0));
    if (f == 0 && n_sub < 12) n_sub = 12;
    for (uint64_t i = 0; i < n_sub && count < entries; ++i, ++count) {
      folders.push_back({join(folders[f].path, folder_name(rng, folders.size())), depth + 1});
      queue.push_back(static_cast<uint32_t>(folders.size() - 1));
    }
  }

  for (const Folder& f : folders)
    if (::mkdir(join(out, f.path).c_str(), 0755) != 0 && errno != EEXIST) die("mkdir " + f.path);

  std::vector<char> data(16384);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
  for (unsigned t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      for (size_t i; (i = next.fetch_add(1024)) < files.size();)
        for (size_t j = i; j < std::min(i + 1024, files.size()); ++j)
          make_file(out + "/" + join(folders[files[j].folder].path, files[j].name), files[j].size, data);
    });
  for (auto& w : workers) w.join();

  // The traps of a real drive.
  if (!narrow) {
    const auto some_file = [&] { return files[rng.below(files.size())]; };
    const auto some_folder = [&] { return folders[1 + rng.below(folders.size() - 1)].path; };
    for (int i = 0; i < 20; ++i) {
      const File f = some_file();
      const std::string target = join(out, join(folders[f.folder].path, f.name));
      if (::symlink(target.c_str(), join(out, join(some_folder(), "link-file-" + std::to_string(i))).c_str()) != 0)
        die("symlink");
      if (::link(target.c_str(), join(out, join(some_folder(), "hardlink-" + std::to_string(i))).c_str()) != 0)
        die("link");
    }
    for (int i = 0; i < 10; ++i)
      if (::symlink(join(out, some_folder()).c_str(),
                    join(out, join(some_folder(), "link-folder-" + std::to_string(i))).c_str()) != 0)
        die("symlink");
    for (int i = 0; i < 5; ++i)
      if (::symlink("/nonexistent/target", join(out, join(some_folder(), "broken-" + std::to_string(i))).c_str()) != 0)
        die("symlink");
    const std::string unicode = join(out, "Fotos Ümlaut 写真 данные");
    if (::mkdir(unicode.c_str(), 0755) != 0) die("mkdir unicode");
    make_file(unicode + "/Überraschung-資料-ñandú.jpg", 123456, data);
    std::string deep = join(out, "long-path");
    if (::mkdir(deep.c_str(), 0755) != 0) die("mkdir long");
    for (int i = 0; i < 8; ++i) {
      deep += "/a-rather-long-folder-name-to-pass-260-chars-" + std::to_string(i);
      if (::mkdir(deep.c_str(), 0755) != 0 && errno != EEXIST) die("mkdir long");
    }
    make_file(deep + "/at-the-end-of-a-long-path.txt", 100, data);
    const std::string locked = join(out, "no-access");
    if (::mkdir(locked.c_str(), 0755) != 0) die("mkdir locked");
    make_file(locked + "/hidden-inside.txt", 10, data);
    ::chmod(locked.c_str(), 0);
  }

  if (wide) {
    // A generator of its own, so the tree above is the same with or without.
    Rng wide_rng{seed ^ 0x5744450000000000ull};
    const std::string parent = join(out, "wide/folders");
    std::filesystem::create_directories(parent, ec);
    if (ec) die("mkdir " + parent);
    for (const size_t n : {size_t{100000}, size_t{1000}}) {
      const std::string dir = parent + "/files-" + std::to_string(n);
      if (::mkdir(dir.c_str(), 0755) != 0) die("mkdir " + dir);
      std::vector<std::pair<std::string, uint64_t>> plan;
      plan.reserve(n);
      if (n == 100000) {
        const size_t half = n / 2;
        for (size_t i = 0; i < half; ++i) plan.emplace_back(dir + "/a-" + file_name(wide_rng, i), file_size(wide_rng));
        for (size_t i = 0; i < half; ++i) plan.emplace_back(dir + "/b-" + file_name(wide_rng, i), plan[i].second);
      } else {
        for (size_t i = 0; i < n; ++i) plan.emplace_back(dir + "/" + file_name(wide_rng, i), file_size(wide_rng));
      }
      std::atomic<size_t> at{0};
      std::vector<std::thread> makers;
      for (unsigned t = 0; t < threads; ++t)
        makers.emplace_back([&] {
          for (size_t i; (i = at.fetch_add(1024)) < plan.size();)
            for (size_t j = i; j < std::min(i + 1024, plan.size()); ++j) make_file(plan[j].first, plan[j].second, data);
        });
      for (auto& m : makers) m.join();
    }
  }

  std::ofstream(done) << stamp;
  std::printf("made %s: %zu folders, %zu files\n", out.c_str(), folders.size(), files.size());
  return 0;
}
