// Snapshot reader: any bytes either read as a scan or fail with an error,
// within a low memory bound; a scan that reads writes back to bytes that
// read as the same scan.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/msgpack.hpp"
#include "stored_record_fuzz.hpp"

using namespace quillvane::records;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto scan =
      stored_record_fuzz::decode_bounded(data, size, [](MsgpackDecoder& d) { return read_scan_result_msgpack(d); });
  if (!scan) return 0;
  std::string bytes;
  MsgpackEncoder e(bytes);
  if (!write_scan_result_msgpack(*scan, e)) __builtin_trap();
  MsgpackDecoder again(bytes);
  auto back = read_scan_result_msgpack(again);
  if (!back || !(*back == *scan)) __builtin_trap();
  return 0;
}
