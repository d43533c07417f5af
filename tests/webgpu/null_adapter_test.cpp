// With no working Vulkan driver, Dawn offers only its Null adapter, which
// draws nothing: the context refuses it as "no GPU". The check runs in a
// child process (this test executable, re-run in child mode) whose Vulkan
// loader is pointed at a driver list that does not exist.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/webgpu/context.h"

extern char** environ;

namespace {

constexpr const char* kChildMode = "QORM_TEST_NULL_ADAPTER_CHILD";

// Child mode: print the context's outcome on stdout, exit 0 when refused.
int run_child() {
  auto ctx = qorm::gpu::create_gpu_context();
  if (ctx) {
    std::printf("created a device on backend %d\n", int(ctx->adapter_info.backend_type));
    return 1;
  }
  std::printf("refused: %s\n", ctx.error().c_str());
  return 0;
}

TEST(NullAdapter, IsRefusedAsNoGpu) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);

  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string s(*e);
    if (s.rfind("VK_ICD_FILENAMES=", 0) == 0 || s.rfind("VK_DRIVER_FILES=", 0) == 0) continue;
    env_strings.push_back(s);
  }
  env_strings.push_back(std::string(kChildMode) + "=1");
  env_strings.push_back("VK_ICD_FILENAMES=/nonexistent/qorm_no_driver.json");
  env_strings.push_back("VK_DRIVER_FILES=/nonexistent/qorm_no_driver.json");
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  char exe[] = "/proc/self/exe";
  char* argv[] = {exe, nullptr};

  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, exe, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  ASSERT_EQ(spawned, 0);
  std::string output;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) output.append(buf, std::size_t(n));
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("refused: No GPU"), std::string::npos) << output;
}

}  // namespace

// Replaces gtest_main's entry point so the executable can act as the child.
int main(int argc, char** argv) {
  if (std::getenv(kChildMode) != nullptr) return run_child();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
