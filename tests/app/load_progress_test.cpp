// Progress of a file read: the counting source under the reader, its cancel,
// and the command-line tools' bar text.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "app/scene/terminal_progress.h"
#include "brisa/scene/read_progress.h"

namespace qorm {
namespace {

// Checks the two halves of showing how far a file read has come: a wrapper source that adds up the
// bytes passing through it, and the one-line bar text drawn from a fraction.
TEST(ReadProgress, CountsWhatPassesAndStopsReadsAfterACancel) {
  const std::string data(1000, 'x');
  brisa::MemorySource memory(data);
  brisa::ReadProgress progress;
  brisa::ObservedSource source(memory, progress);
  EXPECT_EQ(progress.total(), 1000u);
  EXPECT_EQ(progress.fraction(), 0.0f);

  std::array<std::byte, 300> buffer{};
  ASSERT_EQ(source.read(buffer).value(), 300u);
  // Skipped bytes count like read ones, so 300 + 200 of 1000 gives the fraction 0.5.
  ASSERT_EQ(source.skip(200).value(), 200u);
  EXPECT_EQ(progress.read(), 500u);
  EXPECT_FLOAT_EQ(progress.fraction(), 0.5f);

  progress.cancel();
  const auto stopped = source.read(buffer);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "Cancelled");
  EXPECT_FALSE(source.skip(10));
  EXPECT_EQ(progress.read(), 500u) << "nothing more is read after a cancel";

  brisa::ReadProgress unknown;  // a total of zero: no fraction
  unknown.add_read(10);
  EXPECT_EQ(unknown.fraction(), 0.0f);
}

TEST(TerminalProgress, LineShowsTheNameTheBarAndThePercentage) {
  struct Case {
    float fraction;
    const char* line;
  };
  // With ten cells, 0.42 fills four. The fraction 1.7 is held at a full bar and 100%, so the line
  // never grows past its width.
  for (const Case c : {Case{0.0f, "a.ply [..........]   0%"}, Case{0.42f, "a.ply [####......]  42%"},
                       Case{1.0f, "a.ply [##########] 100%"}, Case{1.7f, "a.ply [##########] 100%"}}) {
    EXPECT_EQ(terminal_progress_line("a.ply", c.fraction, 10), c.line);
  }
}

}  // namespace
}  // namespace qorm
