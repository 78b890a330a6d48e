// OutputSink: printf formats pass through unchanged, and a failed write is
// never silent.
#include "run/output_sink.h"

#include <cstdio>

#include "support/test_support.h"

namespace qdl {
namespace {

TEST(OutputSink, WritesPrintfFormatsByteForByte) {
  test::CapturedOutput out;
  // Each conversion, including wide precisions such as %20.19f, must come out exactly as printf
  // formats it.
  out.sink().write("%d|%f|%c|%20.19f|%13.12f|%ld\n", -3, 0.05, 'y', -1.5, 0.25, 7L);
  // A NUL byte written with %c and a byte above 0x7F must pass through, so the output cannot be
  // handled as a C string.
  out.sink().write("%c", '\0');
  out.sink().write("\x92");
  EXPECT_EQ(out.text(), std::string("-3|0.050000|y|-1.5000000000000000000|0.250000000000|7\n") +
                            std::string(1, '\0') + "\x92");
  EXPECT_FALSE(out.sink().failed());
}

TEST(OutputSink, NoticesAWriteThatCannotComplete) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  OutputSink sink(full, true);
  // Every write to /dev/full fails. With 2000 lines the buffer overflows, and the failure must
  // surface at the latest when close flushes.
  for (int n = 0; n < 2000; ++n) sink.write("line %d of a report that cannot be stored\n", n);
  EXPECT_FALSE(sink.close());
  EXPECT_TRUE(sink.failed());
}

}  // namespace
}  // namespace qdl
