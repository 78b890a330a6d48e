// OutputSink: printf formats pass through unchanged, a failed write is never
// silent, and an observer is told exactly what was written and where each
// warning bracket begins and ends.
#include "core/output_sink.h"

#include <cstdio>
#include <string>

#include "support/test_support.h"

namespace qdl {
namespace {

TEST(OutputSink, WritesPrintfFormatsByteForByte) {
  test::CapturedOutput out;
  out.sink().write("%d|%f|%c|%20.19f|%13.12f|%ld\n", -3, 0.05, 'y', -1.5, 0.25, 7L);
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
  for (int n = 0; n < 2000; ++n) sink.write("line %d of a report that cannot be stored\n", n);
  EXPECT_FALSE(sink.close());
  EXPECT_TRUE(sink.failed());
}

// Keeps every text it is told of, and the number of calls.
class RecordingObserver : public OutputObserver {
 public:
  void written(const char* text, std::size_t length) override {
    seen.append(text, length);
    ++calls;
  }
  std::string seen;
  int calls = 0;
};

TEST(OutputSink, ObserverIsToldTheSameBytesAsTheStream) {
  test::CapturedOutput out;
  RecordingObserver observer;
  out.sink().write("before %d\n", 1);
  out.sink().set_observer(&observer);
  out.sink().write("%d|%f|%c|%20.19f\n", -3, 0.05, 'y', -1.5);
  out.sink().write("%c", '\0');
  // Longer than the observer's first buffer: formatted a second time.
  const std::string long_text(1500, 'x');
  out.sink().write("%s\n", long_text.c_str());
  out.sink().set_observer(nullptr);
  out.sink().write("after\n");
  const std::string observed =
      "-3|0.050000|y|-1.5000000000000000000\n" + std::string(1, '\0') + long_text + "\n";
  EXPECT_EQ(observer.seen, observed);
  EXPECT_EQ(observer.calls, 3);
  EXPECT_EQ(out.text(), "before 1\n" + observed + "after\n");
}

// Notes each bracket and each text as one event.
class BracketObserver : public OutputObserver {
 public:
  void written(const char* text, std::size_t length) override { events.append(text, length); }
  void warning_begins(WarningKind kind) override {
    events += kind == WarningKind::sample_size ? "<sample_size>" : "<other>";
  }
  void warning_ends() override { events += "</>"; }
  std::string events;
};

TEST(OutputSink, ObserverHearsWhereEachWarningBeginsAndEnds) {
  test::CapturedOutput out;
  BracketObserver observer;
  {
    WarningLines unheard(out.sink(), WarningKind::record);  // no observer yet
    out.sink().write("first\n");
  }
  out.sink().set_observer(&observer);
  out.sink().write("before\n");
  {
    WarningLines warning(out.sink(), WarningKind::sample_size);
    out.sink().write("WARNING>>>> sample size is small i.e. %d\n", 3);
    out.sink().write("Suggest\n\n");
  }
  out.sink().write("after\n");
  EXPECT_EQ(observer.events,
            "before\n<sample_size>WARNING>>>> sample size is small i.e. 3\nSuggest\n\n</>after\n");
  // The stream itself holds the text alone.
  EXPECT_EQ(out.text(),
            "first\nbefore\nWARNING>>>> sample size is small i.e. 3\nSuggest\n\nafter\n");
}

}  // namespace
}  // namespace qdl
