// The --version answer: only an exact first --version is answered, the line
// it writes, and the line's form with and without a commit.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/version.h"

namespace {

TEST(Version, AnswersOnlyAnExactFirstArgument) {
  const std::vector<std::vector<std::string>> not_asked{
      {"qorm"}, {"qorm", "scene.ply", "--version"}, {"qorm", "--versions"}, {"qorm", "-version"}};
  for (const auto& args : not_asked) {
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(qorm::answer_version_request(args, "qorm"), std::nullopt) << args.back();
    EXPECT_EQ(qorm::answer_version_request(int(argv.size()), argv.data(), "qorm"), std::nullopt) << args.back();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
}

TEST(Version, WritesTheLineAndAnswersZero) {
  const std::vector<std::string> args{"qorm-info", "--version"};
  testing::internal::CaptureStdout();
  EXPECT_EQ(qorm::answer_version_request(args, "qorm-info"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), qorm::version_line("qorm-info") + "\n");
  const char* argv[] = {"make-demo-scene", "--version", "out.ply"};
  testing::internal::CaptureStdout();
  EXPECT_EQ(qorm::answer_version_request(3, argv, "make-demo-scene"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), qorm::version_line("make-demo-scene") + "\n");
}

TEST(Version, LineIsNameVersionAndCommit) {
  EXPECT_EQ(qorm::version_number(), QORM_TEST_PROJECT_VERSION);
  const std::string commit(qorm::build_commit());
  EXPECT_EQ(qorm::version_line("qorm"), commit.empty() ? "qorm " QORM_TEST_PROJECT_VERSION
                                                       : "qorm " QORM_TEST_PROJECT_VERSION " (" + commit + ")");
  for (const char c : commit) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << commit;
}

}  // namespace
