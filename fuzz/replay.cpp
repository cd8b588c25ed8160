// Replays a committed corpus through a fuzz target's LLVMFuzzerTestOneInput,
// once per file, without libFuzzer: the dev and sanitizer builds (g++) run
// every corpus as a test. A target's own checks trap on a wrong answer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    std::error_code ec;
    if (fs::is_directory(argv[i], ec)) {
      for (const auto& entry : fs::directory_iterator(argv[i]))
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    } else if (fs::is_regular_file(argv[i], ec)) {
      inputs.emplace_back(argv[i]);
    } else {
      std::cerr << "replay: no corpus at " << argv[i] << "\n";
      return 2;
    }
  }
  // An empty corpus would pass without feeding anything.
  if (inputs.empty()) {
    std::cerr << "usage: replay CORPUS_FOLDER_OR_FILE... (with at least one input)\n";
    return 2;
  }
  std::sort(inputs.begin(), inputs.end());
  for (const auto& path : inputs) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) {
      std::cerr << "replay: cannot read " << path << "\n";
      return 2;
    }
    // Printed first, so a trap names the input that caused it.
    std::cout << "replay: " << path.filename().string() << " (" << bytes.size() << " bytes)" << std::endl;
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  std::cout << "replay: " << inputs.size() << " inputs, every one answered" << std::endl;
  return 0;
}
