// Saved duplicate report reader: any bytes either read as a report or fail
// with an error, within a low memory bound; a report that reads writes back to bytes that read as the
// same report.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/msgpack.hpp"
#include "stored_record_fuzz.hpp"

using namespace quillvane::records;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto saved = stored_record_fuzz::decode_bounded(data, size,
                                                  [](MsgpackDecoder& d) { return read_saved_duplicates_msgpack(d); });
  if (!saved) return 0;
  std::string bytes;
  MsgpackEncoder e(bytes);
  if (!write_saved_duplicates_msgpack(*saved, e)) __builtin_trap();
  MsgpackDecoder again(bytes);
  auto back = read_saved_duplicates_msgpack(again);
  if (!back || !(*back == *saved)) __builtin_trap();
  return 0;
}
