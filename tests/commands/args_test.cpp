// The argument readers' acceptance rules, case by case.
#include <gtest/gtest.h>

#include <functional>

#include "commands/args.hpp"

using nlohmann::json;
using namespace quillvane;
using namespace quillvane::commands;

namespace {

// Writes source even when the item has none, as null, so an item with no source key and one with a
// null source compare equal to the same expected JSON.
json queue_item_json(const mcp::QueueItem& q) {
  return {{"path", q.path},
          {"name", q.name},
          {"size", q.size},
          {"isFolder", q.is_folder},
          {"source", q.source ? json(*q.source) : json(nullptr)}};
}

// Each reader with its value as JSON, for one table.
using Reader = std::function<Result<json>(const Call&)>;

// Adapts a typed reader to the common Reader signature: the value is turned into JSON and an error
// passes through unchanged. T has to be named by the caller, as it cannot be deduced from the
// lambda, while F is. The callable is captured by value, so the returned function does not depend
// on the parameter after this call ends.
template <class T, class F>
Reader reader(F read) {
  return [read](const Call& c) -> Result<json> {
    Result<T> r = read(c);
    if (!r) return err(r.error());
    // The branch is chosen at compile time, so the conversions meant for other types are not
    // instantiated for this T. An empty optional becomes JSON null, which table rows write as
    // =null.
    if constexpr (std::is_same_v<T, std::optional<std::string>>)
      return r.value() ? json(*r.value()) : json(nullptr);
    else if constexpr (std::is_same_v<T, std::vector<mcp::QueueItem>>) {
      // A default json is null, so the array has to be made explicitly; otherwise an empty queue
      // would compare as null and not as [].
      json out = json::array();
      for (const auto& q : r.value()) out.push_back(queue_item_json(q));
      return out;
    } else
      return json(r.value());
  };
}

// The readers below all look up the key k, which the table's payloads and the expected messages
// rely on.
const Reader kText = reader<std::string>([](const Call& c) { return read_text(c, "k"); });
const Reader kOptText = reader<std::optional<std::string>>([](const Call& c) { return read_opt_text(c, "k"); });
// Two readers with opposite defaults let a row tell a value that was read from one that was filled
// in: false given over a default of true must come back false.
const Reader kOptBoolFalse = reader<bool>([](const Call& c) { return read_opt_bool(c, "k", false); });
const Reader kOptBoolTrue = reader<bool>([](const Call& c) { return read_opt_bool(c, "k", true); });
const Reader kU64 = reader<uint64_t>([](const Call& c) { return read_u64(c, "k"); });
const Reader kU8 = reader<uint8_t>([](const Call& c) { return read_u8(c, "k"); });
const Reader kList = reader<std::vector<std::string>>([](const Call& c) { return read_text_list(c, "k"); });
// The default stands in for an absent or null key, but not for a list given empty: [] must stay
// [].
const Reader kOptList =
    reader<std::vector<std::string>>([](const Call& c) { return read_opt_text_list(c, "k", {"dflt"}); });
const Reader kItems = reader<std::vector<mcp::QueueItem>>([](const Call& c) { return read_queue_items(c, "k"); });

struct Case {
  const char* name;
  const Reader* read;
  // The payload need not be an object. For an array, a string or null, the rows expect a required
  // key to be missing and an optional one to take its default.
  const char* args;    // the argument payload as JSON text
  // A null pointer is the third outcome: the reader must fail with kMissing, which carries no
  // prefix.
  const char* expect;  // "=JSON" for the value read, else the reader's message after the frame's prefix
};

// Both texts spell out the command cmd and the key k, so they must change together with the
// invocation built in the test and the key passed to the readers.
const std::string kMissing = "command cmd missing required key k";
const std::string kPrefix = "invalid args `k` for command `cmd`: ";

// Number rows follow what the JSON parser makes of the text. 18446744073709551615 is the largest
// uint64_t; one more is parsed as floating point, so the message names that type. Likewise 2.0 and
// 1e3 are refused although whole, while -1 and 256 are integers out of range and give "invalid
// value". Positional items take four or five elements, four leaving source null. Elements are
// checked before the count: [[1]] fails on the type of its first element, not on its length.
// Unknown keys in an item are ignored.
const Case kCases[] = {
    {"text", &kText, R"({"k":"a b"})", R"(="a b")"},
    {"text empty", &kText, R"({"k":""})", R"(="")"},
    {"text other keys ignored", &kText, R"({"k":"x","j":5})", R"(="x")"},
    {"text number", &kText, R"({"k":5})", "invalid type: integer `5`, expected a string"},
    {"text bool", &kText, R"({"k":true})", "invalid type: boolean `true`, expected a string"},
    {"text null", &kText, R"({"k":null})", "invalid type: null, expected a string"},
    {"text object", &kText, R"({"k":{}})", "invalid type: map, expected a string"},
    {"text absent", &kText, R"({"K":"a"})", nullptr},
    {"text payload array", &kText, R"(["a"])", nullptr},
    {"text payload string", &kText, R"("k")", nullptr},
    {"opt text", &kOptText, R"({"k":"a"})", R"(="a")"},
    {"opt text null", &kOptText, R"({"k":null})", "=null"},
    {"opt text absent", &kOptText, "{}", "=null"},
    {"opt text payload null", &kOptText, "null", "=null"},
    {"opt text number", &kOptText, R"({"k":1})", "invalid type: integer `1`, expected a string"},
    {"bool true", &kOptBoolFalse, R"({"k":true})", "=true"},
    {"bool false over default true", &kOptBoolTrue, R"({"k":false})", "=false"},
    {"bool absent", &kOptBoolFalse, "{}", "=false"},
    {"bool absent default true", &kOptBoolTrue, "{}", "=true"},
    {"bool null", &kOptBoolTrue, R"({"k":null})", "=true"},
    {"bool payload array", &kOptBoolTrue, "[false]", "=true"},
    {"bool string", &kOptBoolFalse, R"({"k":"true"})", R"(invalid type: string "true", expected a boolean)"},
    {"bool number", &kOptBoolFalse, R"({"k":1})", "invalid type: integer `1`, expected a boolean"},
    {"u64 zero", &kU64, R"({"k":0})", "=0"},
    {"u64 max", &kU64, R"({"k":18446744073709551615})", "=18446744073709551615"},
    {"u64 above max", &kU64, R"({"k":18446744073709551616})",
     "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
    {"u64 negative", &kU64, R"({"k":-1})", "invalid value: integer `-1`, expected u64"},
    {"u64 fraction", &kU64, R"({"k":1.5})", "invalid type: floating point `1.5`, expected u64"},
    {"u64 whole float", &kU64, R"({"k":2.0})", "invalid type: floating point `2.0`, expected u64"},
    {"u64 exponent", &kU64, R"({"k":1e3})", "invalid type: floating point `1000.0`, expected u64"},
    {"u64 digits in a string", &kU64, R"({"k":"5"})", R"(invalid type: string "5", expected u64)"},
    {"u64 null", &kU64, R"({"k":null})", "invalid type: null, expected u64"},
    {"u64 absent", &kU64, "{}", nullptr},
    {"u8 top", &kU8, R"({"k":255})", "=255"},
    {"u8 zero", &kU8, R"({"k":0})", "=0"},
    {"u8 above", &kU8, R"({"k":256})", "invalid value: integer `256`, expected u8"},
    {"u8 negative", &kU8, R"({"k":-1})", "invalid value: integer `-1`, expected u8"},
    {"u8 fraction", &kU8, R"({"k":1.5})", "invalid type: floating point `1.5`, expected u8"},
    {"list", &kList, R"({"k":["a","b"]})", R"(=["a","b"])"},
    {"list empty", &kList, R"({"k":[]})", "=[]"},
    {"list with a number", &kList, R"({"k":["a",1]})", "invalid type: integer `1`, expected a string"},
    {"list with null", &kList, R"({"k":[null]})", "invalid type: null, expected a string"},
    {"list a string", &kList, R"({"k":"a"})", R"(invalid type: string "a", expected a sequence)"},
    {"list null", &kList, R"({"k":null})", "invalid type: null, expected a sequence"},
    {"list absent", &kList, "{}", nullptr},
    {"opt list absent", &kOptList, "{}", R"(=["dflt"])"},
    {"opt list null", &kOptList, R"({"k":null})", R"(=["dflt"])"},
    {"opt list given empty", &kOptList, R"({"k":[]})", "=[]"},
    {"opt list bad element", &kOptList, R"({"k":[true]})", "invalid type: boolean `true`, expected a string"},
    {"items object form", &kItems,
     R"({"k":[{"path":"C:/a","name":"a","size":4096,"isFolder":true,"source":"ai","other":[1,{}]}]})",
     R"(=[{"path":"C:/a","name":"a","size":4096,"isFolder":true,"source":"ai"}])"},
    {"items without source", &kItems, R"({"k":[{"path":"p","name":"n","size":0,"isFolder":false}]})",
     R"(=[{"path":"p","name":"n","size":0,"isFolder":false,"source":null}])"},
    {"items source null", &kItems, R"({"k":[{"path":"p","name":"n","size":1,"isFolder":false,"source":null}]})",
     R"(=[{"path":"p","name":"n","size":1,"isFolder":false,"source":null}])"},
    {"items positional four", &kItems, R"({"k":[["C:/x","x",4096,true]]})",
     R"(=[{"path":"C:/x","name":"x","size":4096,"isFolder":true,"source":null}])"},
    {"items positional five", &kItems, R"({"k":[["C:/x","x",1,false,"user"]]})",
     R"(=[{"path":"C:/x","name":"x","size":1,"isFolder":false,"source":"user"}])"},
    {"items duplicates kept in order", &kItems, R"({"k":[["p","1",1,false],["p","2",2,false]]})",
     R"(=[{"path":"p","name":"1","size":1,"isFolder":false,"source":null},)"
     R"({"path":"p","name":"2","size":2,"isFolder":false,"source":null}])"},
    {"items empty", &kItems, R"({"k":[]})", "=[]"},
    {"items positional three", &kItems, R"({"k":[["C:/x","x",4096]]})",
     "invalid length 3, expected struct QueueItem with 5 elements"},
    {"items positional six", &kItems, R"({"k":[["p","n",1,true,"ai",0]]})",
     "invalid length 6, expected fewer elements in array"},
    {"items positional bad before short", &kItems, R"({"k":[[1]]})", "invalid type: integer `1`, expected a string"},
    {"items without size", &kItems, R"({"k":[{"path":"p","name":"n","isFolder":false}]})", "missing field `size`"},
    {"items without path", &kItems, R"({"k":[{"name":"n","size":1}]})", "missing field `path`"},
    {"items size negative", &kItems, R"({"k":[{"path":"p","name":"n","size":-1,"isFolder":false}]})",
     "invalid value: integer `-1`, expected u64"},
    {"items size fraction", &kItems, R"({"k":[{"path":"p","name":"n","size":10.5,"isFolder":false}]})",
     "invalid type: floating point `10.5`, expected u64"},
    {"items folder as text", &kItems, R"({"k":[{"path":"p","name":"n","size":1,"isFolder":"yes"}]})",
     R"(invalid type: string "yes", expected a boolean)"},
    {"items source number", &kItems, R"({"k":[{"path":"p","name":"n","size":1,"isFolder":true,"source":2}]})",
     "invalid type: integer `2`, expected a string"},
    {"items element a string", &kItems, R"({"k":["p"]})", R"(invalid type: string "p", expected struct QueueItem)"},
    {"items element null", &kItems, R"({"k":[null]})", "invalid type: null, expected struct QueueItem"},
    {"items an object", &kItems, R"({"k":{}})", "invalid type: map, expected a sequence"},
    {"items absent", &kItems, "{}", nullptr},
};

}  // namespace

TEST(ArgumentReaders, AcceptExactlyTheirTypes) {
  for (const Case& c : kCases) {
    // One test body runs the whole table, so the trace is what names the failing row.
    SCOPED_TRACE(c.name);
    app::Invocation inv;
    inv.command = "cmd";
    // Malformed row text throws here, so a typing slip in the table fails the test and cannot pass
    // for a refusal by the reader.
    inv.args = json::parse(c.args);
    const app::AppHandle app;
    const auto got = (*c.read)(Call{inv, app});
    // The null test has to come first, since the next branch reads the first character of expect.
    if (!c.expect) {
      // ASSERT leaves the test at once, so error() is not asked of a successful result; the rows
      // after a failing one are then not run either.
      ASSERT_FALSE(got) << got.value();
      EXPECT_EQ(got.error(), kMissing);
    } else if (c.expect[0] == '=') {
      ASSERT_TRUE(got) << got.error();
      // Skips the = and compares parsed values, so spacing and the order of object keys in a row
      // do not matter.
      EXPECT_EQ(got.value(), json::parse(c.expect + 1));
    } else {
      ASSERT_FALSE(got) << got.value();
      // For 256 read as u8 the full text is the prefix followed by "invalid value: integer `256`,
      // expected u8".
      EXPECT_EQ(got.error(), kPrefix + c.expect);
    }
  }
}

TEST(ArgumentReaders, ABytesPayloadHasNoValueForAnyKey) {
  app::Invocation inv;
  inv.command = "cmd";
  // Marks the payload as bytes and leaves args unset.
  inv.raw_payload = true;
  const app::AppHandle app;
  const Call call{inv, app};
  // The optional readers are included on purpose of contrast: with a null payload kOptText gives
  // null, but with a bytes payload it must fail and may not fall back to its default.
  for (const Reader* r : {&kText, &kOptText, &kOptBoolFalse, &kU64, &kU8, &kList, &kOptList, &kItems}) {
    const auto got = (*r)(call);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), raw_payload_text("cmd", "k"));
  }
  // The loop compares against the output of this same function, so it would hold for any wording;
  // this line ties down part of the message itself.
  EXPECT_NE(raw_payload_text("cmd", "k").find("bytes payload"), std::string::npos);
}

TEST(ArgumentReaders, ValuesBuiltInCodeReadLikeParsedOnes) {
  // A window may hand over values it built itself: a non-negative signed integer is still an integer.
  app::Invocation inv;
  inv.command = "cmd";
  // A plain int is stored as a signed integer, whereas the parser stores the text 7 as unsigned.
  // Both forms must read as 7.
  inv.args = {{"k", 7}};
  const app::AppHandle app;
  EXPECT_EQ(*read_u64(Call{inv, app}, "k"), 7u);
  // The same signed storage with a negative value is refused, so it is the sign that decides and
  // not the stored type.
  inv.args = {{"k", int64_t{-7}}};
  EXPECT_FALSE(read_u64(Call{inv, app}, "k"));
}
