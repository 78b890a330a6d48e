// The progress line drawn on a stream: what it says once the delay has
// passed, that it clears itself, and that a short run leaves no trace.
#include "cli/progress_line.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "support/test_support.h"

namespace qdl {
namespace {

std::string text_of(std::FILE* file) {
  std::string text;
  std::rewind(file);
  int c = 0;
  while ((c = std::getc(file)) != EOF) text += static_cast<char>(c);
  return text;
}

TEST(ProgressLine, SaysTheReplicateThePhaseAndTheTimeThenClearsItself) {
  std::FILE* terminal = std::tmpfile();
  ASSERT_NE(terminal, nullptr);
  {
    ProgressLine line(terminal, std::chrono::milliseconds(0));
    line.entered(2, 5, RunPhase::limits);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    line.finished();
  }
  const std::string text = text_of(terminal);
  std::fclose(terminal);
  EXPECT_NE(text.find("\r\033[Kquorandelith: replicate 2 of 5, limits, 0:00 elapsed"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find('\n'), std::string::npos);
  ASSERT_GE(text.size(), 4u);
  EXPECT_EQ(text.substr(text.size() - 4), "\r\033[K");
}

TEST(ProgressLine, ARunShorterThanTheDelayLeavesNothing) {
  std::FILE* terminal = std::tmpfile();
  ASSERT_NE(terminal, nullptr);
  {
    ProgressLine line(terminal, std::chrono::seconds(30));
    line.entered(1, 1, RunPhase::estimate);
  }
  EXPECT_EQ(text_of(terminal), "");
  std::fclose(terminal);
}

}  // namespace
}  // namespace qdl
