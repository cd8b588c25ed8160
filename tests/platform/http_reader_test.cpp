// The assistant server's reading of heads and bodies, as pure functions over
// bytes: what the socket side feeds them is only ever these strings.
#include "platform/http_reader.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillvane::platform::http {
namespace {

// The result is the offset just past the empty line: 16 bytes of request line, 9 of Host and 2 for
// the empty line make 27. The body after it must not affect the answer.
TEST(HttpReader, TheHeadEndsAtTheFirstEmptyLineWhereverTheSearchResumes) {
  const std::string buf = "GET / HTTP/1.1\r\nHost: a\r\n\r\nbody";
  // The second argument says how much was searched before, and the end mark may straddle that
  // point. The mark's four bytes start at offset 23, so with searched at 26 the search has to step
  // back to find it.
  for (size_t searched = 0; searched < 27; ++searched) {
    // What arrived so far had no end; the search goes on from about there.
    EXPECT_FALSE(head_end(std::string_view(buf).substr(0, searched), 0)) << searched;
    const auto end = head_end(buf, searched);
    ASSERT_TRUE(end) << searched;
    EXPECT_EQ(*end, 27u) << searched;
  }
  // One line end is not an empty line, and bare line feeds do not count as line ends.
  EXPECT_FALSE(head_end("GET / HTTP/1.1\r\nHost: a\r\n", 0));
  EXPECT_FALSE(head_end("GET / HTTP/1.1\n\n", 0));
}

// The defaults describe a request without a body, so a refused head needs just the first three
// fields. The declared length is kept apart from the length used for reading, since the two can
// differ.
struct HeadCase {
  const char* what;
  std::string head;
  bool readable;
  Framing framing = Framing::None;
  uint64_t length = 0;
  std::optional<uint64_t> declared = std::nullopt;
  bool expect_continue = false;
};

TEST(HttpReader, HeadsAreReadAsTheirFramingSays) {
  // readable is false when the head as a whole is refused. A bad length or an unknown coding is
  // different: the head still parses and its framing says Unreadable. When chunked and a length
  // are both sent, the length to read is 0 while the declared 5 is kept. Header names, codings and
  // the Expect value are matched without regard to case.
  const std::vector<HeadCase> cases = {
      {"no body", "GET /x?y=1 HTTP/1.1\r\nHost: a\r\n\r\n", true},
      {"a length", "POST / HTTP/1.1\r\nContent-Length: 12\r\n\r\n", true, Framing::Length, 12, 12},
      {"a length of 0", "POST / HTTP/1.0\r\ncontent-length:0\r\n\r\n", true, Framing::Length, 0, 0},
      {"blanks around the value", "POST / HTTP/1.1\r\nContent-Length: \t7 \r\n\r\n", true, Framing::Length, 7, 7},
      {"a length past 64 bits saturates", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", true,
       Framing::Length, UINT64_MAX, UINT64_MAX},
      {"a length that is not digits", "POST / HTTP/1.1\r\nContent-Length: 1e3\r\n\r\n", true, Framing::Unreadable},
      {"a negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", true, Framing::Unreadable},
      {"chunked wins over a length", "POST / HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", true,
       Framing::Chunked, 0, 5},
      {"chunked last among codings", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n", true,
       Framing::Chunked},
      {"a coding that cannot be read", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", true, Framing::Unreadable},
      {"expect 100-continue", "POST / HTTP/1.1\r\nExpect: 100-Continue\r\nContent-Length: 1\r\n\r\n", true,
       Framing::Length, 1, 1, true},
      {"a header line without a colon is skipped", "GET / HTTP/1.1\r\nnonsense\r\n\r\n", true},
      {"HTTP/2 is refused", "GET / HTTP/2\r\n\r\n", false},
      {"a missing target", "GET HTTP/1.1\r\n\r\n", false},
      {"a method that is not a token", "G(T / HTTP/1.1\r\n\r\n", false},
      {"a bare line feed after the request line", "GET / HTTP/1.1\n\r\n", false},
      {"an empty request line", "\r\n\r\n", false},
      // Heads another reader would take otherwise.
      {"a bare line feed among CRLF lines", "POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 42\n\r\n", false},
      {"an empty line ended by a bare line feed", "GET / HTTP/1.1\r\nHost: a\r\n\nX: y\r\n\r\n", false},
      {"a folded line", "POST / HTTP/1.1\r\nContent-Length: 2\r\n Content-Length: 42\r\n\r\n", false},
      {"a line folded with a tab", "GET / HTTP/1.1\r\nX: a\r\n\tb\r\n\r\n", false},
      {"a blank before the colon", "POST / HTTP/1.1\r\nContent-Length : 2\r\n\r\n", false},
      {"a tab before the colon", "GET / HTTP/1.1\r\nHost\t: a\r\n\r\n", false},
      {"a second Host", "GET / HTTP/1.1\r\nHost: a\r\nX: y\r\nhost: a\r\n\r\n", false},
      {"a second Authorization", "GET / HTTP/1.1\r\nAuthorization: Bearer a\r\nAUTHORIZATION: Bearer b\r\n\r\n", false},
      {"one Host and one Authorization", "GET / HTTP/1.1\r\nHost: a\r\nAuthorization: Bearer a\r\n\r\n", true},
  };
  for (const HeadCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto parsed = parse_request(c.head);
    ASSERT_EQ(parsed.has_value(), c.readable);
    // A refused head has no value, so the checks below must not run for it.
    if (!parsed) continue;
    EXPECT_EQ(parsed->framing, c.framing);
    EXPECT_EQ(parsed->length, c.length);
    EXPECT_EQ(parsed->head.declared_length, c.declared);
    EXPECT_EQ(parsed->expect_continue, c.expect_continue);
  }
}

// Names that differ only in case stay two entries here, unlike a second Host or Authorization,
// which refuses the head. Blanks around a value are removed, the percent escape in the target is
// not decoded, and an empty value keeps its entry.
TEST(HttpReader, NamesAndValuesStayAsSentInArrivalOrder) {
  const auto parsed = parse_request("GET /a%20b HTTP/1.1\r\nX-One: 1\r\nx-one:  two \r\nEmpty:\r\n\r\n");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->head.method, "GET");
  EXPECT_EQ(parsed->head.target, "/a%20b");
  ASSERT_EQ(parsed->head.headers.size(), 3u);
  EXPECT_EQ(parsed->head.headers[0].name, "X-One");
  EXPECT_EQ(parsed->head.headers[1].name, "x-one");
  EXPECT_EQ(parsed->head.headers[1].value, "two");
  EXPECT_EQ(parsed->head.headers[2].value, "");
}

// The body is what the sink received, even when whole is false, because bytes are handed on before
// the reader knows whether the rest will come.
struct BodyCase {
  const char* what;
  Framing framing;
  uint64_t length;
  std::vector<std::string> wire;  // what came with the head, then each refill
  bool whole;
  std::string body;
};

TEST(HttpReader, BodiesAreReadInTheirFramingAcrossAnySplit) {
  // An empty refill is not the end of input, so reading goes on after it. Sixteen hex digits are
  // refused even where the value is just 1, so the digits are limited and not only the number. The
  // long trailer is spread over three lines, each well below 16 KiB: the first two come to 16004
  // bytes with their line ends, and the third takes the sum past 16384.
  const std::vector<BodyCase> cases = {
      {"a length in one piece", Framing::Length, 5, {"hello"}, true, "hello"},
      {"a length across refills", Framing::Length, 5, {"he", "", "l", "lo"}, true, "hello"},
      {"a length never reads past its end", Framing::Length, 3, {"hello"}, true, "hel"},
      {"a short body", Framing::Length, 6, {"hel", "lo"}, false, "hello"},
      {"chunks", Framing::Chunked, 0, {"5\r\nhello\r\n1;ext=1\r\n!\r\n0\r\n\r\n"}, true, "hello!"},
      {"chunks byte by byte", Framing::Chunked, 0, {"", "3", "\r", "\n", "a", "bc", "\r\n0\r", "\n\r\n"}, true, "abc"},
      {"upper-case hex", Framing::Chunked, 0, {"A\r\n0123456789\r\n0\r\n\r\n"}, true, "0123456789"},
      {"a trailer", Framing::Chunked, 0, {"1\r\nx\r\n0\r\nX-T: 1\r\n\r\n"}, true, "x"},
      {"a chunk size that is not hex", Framing::Chunked, 0, {"g\r\nx\r\n0\r\n\r\n"}, false, ""},
      {"a chunk size of 16 digits", Framing::Chunked, 0, {"0000000000000001\r\nx\r\n0\r\n\r\n"}, false, ""},
      {"a chunk without its line end", Framing::Chunked, 0, {"1\r\nxy0\r\n\r\n"}, false, "x"},
      {"a bare line feed", Framing::Chunked, 0, {"1\nx\r\n0\r\n\r\n"}, false, ""},
      {"a missing end", Framing::Chunked, 0, {"1\r\nx\r\n"}, false, "x"},
      {"a trailer past 16 KiB",
       Framing::Chunked,
       0,
       {"0\r\n" + std::string(8000, 'a') + "\r\n" + std::string(8000, 'b') + "\r\n" + std::string(1000, 'c') +
        "\r\n\r\n"},
       false,
       ""},
  };
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The first piece goes to the constructor, so refills start at index 1. Returning false tells
    // the reader that no more will come.
    size_t next = 1;
    BodyInput in(c.wire.front(), [&](std::string& buf) {
      if (next >= c.wire.size()) return false;
      buf = c.wire[next++];
      return true;
    });
    std::string got;
    // The sink may be called several times for one body, so the pieces are appended and only the
    // joined text is compared.
    const BodySink sink = [&](const char* p, size_t n) {
      got.append(p, n);
      return true;
    };
    const bool whole =
        c.framing == Framing::Chunked ? read_chunked_body(in, sink) : read_length_body(in, c.length, sink);
    EXPECT_EQ(whole, c.whole);
    EXPECT_EQ(got, c.body);
  }
}

TEST(HttpReader, ASinkThatSaysStopEndsTheBody) {
  // The whole body is in hand from the start, so no refill is needed.
  BodyInput in("hello", {});
  size_t calls = 0;
  // The sink refuses its first call and would accept a second, so a count of 1 shows that the
  // reader did not try again.
  EXPECT_FALSE(read_length_body(in, 5, [&](const char*, size_t) { return ++calls > 1; }));
  EXPECT_EQ(calls, 1u);
}

}  // namespace
}  // namespace quillvane::platform::http
