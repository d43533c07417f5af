// Process runner for Linux (glibc): posix_spawn with the child's standard
// input on /dev/null, in a process group of its own, both output pipes read
// concurrently with poll while the child's state and a stop request are
// looked at every tick, and every other descriptor closed in the child.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "platform/process_tail.h"
#include "platform/utf8_text.h"

extern char** environ;

namespace qorm {

namespace {

namespace fs = std::filesystem;

// Owns one file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Owns posix_spawn's file actions and attributes.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

struct Pipe {
  UniqueFd read_end, write_end;
};

Expected<Pipe, int> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return unexpected(errno);
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

fs::path absolute_from_here(const fs::path& p) {
  if (p.is_absolute()) return p;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? p : cwd / p;
}

// A bare name on PATH, as execvp searches it: the first entry holding an
// executable regular file wins; an empty entry means the current directory.
// Fails with ENOENT, or EACCES when only non-executable candidates exist.
Expected<fs::path, int> search_path(const std::string& name) {
  const char* env = std::getenv("PATH");
  const std::string path_list = env ? env : "/bin:/usr/bin";
  int failure = ENOENT;
  size_t start = 0;
  while (start <= path_list.size()) {
    size_t end = path_list.find(':', start);
    if (end == std::string::npos) end = path_list.size();
    const std::string dir = path_list.substr(start, end - start);
    start = end + 1;
    const fs::path candidate = absolute_from_here(fs::path(dir.empty() ? "." : dir) / name);
    struct stat st;
    if (::stat(candidate.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    failure = EACCES;
  }
  return unexpected(failure);
}

Expected<fs::path, int> resolve_program(const fs::path& program) {
  const std::string& text = program.native();
  if (text.empty()) return unexpected(ENOENT);
  if (text.find('/') != std::string::npos) return absolute_from_here(program);
  return search_path(text);
}

using Clock = std::chrono::steady_clock;

// The process groups of the programs now running, for the exit-signal
// handler (which may only read lock-free atomics). A full table leaves a
// group out: it is then only not ended by a signal to this process.
std::array<std::atomic<int>, 16> g_running_groups{};

void add_running_group(int group) {
  for (auto& slot : g_running_groups) {
    int empty = 0;
    if (slot.compare_exchange_strong(empty, group)) return;
  }
}

void remove_running_group(int group) {
  for (auto& slot : g_running_groups) {
    int expected = group;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

extern "C" void end_groups_then_exit(int signal_number) {
  for (auto& slot : g_running_groups) {
    const int group = slot.load();
    if (group > 0) ::kill(-group, SIGTERM);
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// Waits for the program without blocking: true once it has been reaped
// (its status in `wstatus`). The stop forgets the group under its lock
// before the process id can be reused.
Expected<bool, int> reap(pid_t pid, int& wstatus, ProcessStop* stop) {
  for (;;) {
    const pid_t r = ::waitpid(pid, &wstatus, WNOHANG);
    if (r == pid) {
      remove_running_group(pid);
      if (stop) stop->detach();
      return true;
    }
    if (r == 0) return false;
    if (errno != EINTR) return unexpected(errno);
  }
}

// Reads both pipes while the program runs, then until both are closed or
// quiet for kDrainQuiet after its end; carries out a requested stop with
// its grace. Returns 0 or the error number that ended the wait.
int watch(pid_t pid, UniqueFd& out_fd, UniqueFd& err_fd, TailBuffer& out, TailBuffer& err, int& wstatus,
          ProcessStop* stop) {
  constexpr int kTickMs = 50;  // how often a running program's state is looked at
  std::array<char, 65536> buf;
  std::array<pollfd, 2> fds{pollfd{out_fd.get(), POLLIN, 0}, pollfd{err_fd.get(), POLLIN, 0}};
  std::array<TailBuffer*, 2> sinks{&out, &err};
  int open_count = 2;
  bool exited = false;
  bool killed = false;
  Clock::time_point last_output = Clock::now();
  for (;;) {
    if (!exited) {
      auto reaped = reap(pid, wstatus, stop);
      if (!reaped) return reaped.error();
      if (*reaped) {
        exited = true;
        last_output = Clock::now();
      }
    }
    if (exited && (open_count == 0 || Clock::now() - last_output >= kDrainQuiet)) return 0;
    if (!exited && stop && !killed) {
      if (auto asked = stop->requested_at(); asked && Clock::now() - *asked >= ProcessStop::kStopGrace) {
        stop->kill_now();
        killed = true;
      }
    }
    // With both pipes closed only the exit is awaited: look more often.
    const int ready = ::poll(fds.data(), fds.size(), open_count == 0 ? 2 : kTickMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buf.data(), buf.size());
      if (got > 0) {
        sinks[i]->append(buf.data(), static_cast<size_t>(got));
        last_output = Clock::now();
      } else if (got == 0 || errno != EINTR) {
        fds[i].fd = -1;  // end of file (or a broken pipe): stop polling it
        --open_count;
      }
    }
  }
}

}  // namespace

void ProcessStop::request() {
  std::lock_guard lock(mutex_);
  if (requested_at_) return;
  requested_at_ = Clock::now();
  if (group_ > 0) ::kill(-static_cast<pid_t>(group_), SIGTERM);
}

void ProcessStop::kill_now() {
  std::lock_guard lock(mutex_);
  if (group_ > 0) ::kill(-static_cast<pid_t>(group_), SIGKILL);
}

void ProcessStop::attach(std::intptr_t group) {
  std::lock_guard lock(mutex_);
  group_ = group;
  if (requested_at_ && group_ > 0) ::kill(-static_cast<pid_t>(group_), SIGTERM);
}

void ProcessStop::detach() {
  std::lock_guard lock(mutex_);
  group_ = 0;
}

void end_running_programs_on_exit_signals() {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction old_action {};
    if (::sigaction(signal_number, nullptr, &old_action) != 0 || old_action.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = end_groups_then_exit;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
  }
}

std::string signal_text(int signal_number) {
  const char* abbrev = ::sigabbrev_np(signal_number);
  const char* descr = ::sigdescr_np(signal_number);
  std::string text = "killed by signal ";
  text += abbrev ? std::string("SIG") + abbrev : std::to_string(signal_number);
  if (descr) text += std::string(" (") + descr + ")";
  return text;
}

Expected<ProcessOutput, std::string> run_process(const Command& command, ProcessStop* stop) {
  if (stop && stop->requested()) return unexpected(std::string("Cancelled"));
  auto program = resolve_program(command.program);
  if (!program) return unexpected(os_error_text(program.error()));

  auto out_pipe = make_pipe();
  if (!out_pipe) return unexpected(os_error_text(out_pipe.error()));
  auto err_pipe = make_pipe();
  if (!err_pipe) return unexpected(os_error_text(err_pipe.error()));

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out_pipe->write_end.get(), 1);
  posix_spawn_file_actions_adddup2(&setup.actions, err_pipe->write_end.get(), 2);
  if (!command.working_dir.empty()) {
    posix_spawn_file_actions_addchdir_np(&setup.actions, command.working_dir.c_str());
  }
  // Descriptors other threads opened without close-on-exec stay with us.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  // The child starts with no blocked signals and the default SIGPIPE action,
  // whatever this process has set for itself.
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&setup.attr, &empty);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  // Its own process group, so a stop reaches whatever the program starts.
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> arg_store;
  arg_store.reserve(command.args.size() + 1);
  arg_store.push_back(command.program.native());
  arg_store.insert(arg_store.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  for (auto& a : arg_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program->c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  out_pipe->write_end.reset();
  err_pipe->write_end.reset();
  if (rc != 0) return unexpected(os_error_text(rc));

  add_running_group(pid);
  if (stop) stop->attach(pid);

  TailBuffer out_tail(kCapturedTailBytes), err_tail(kCapturedTailBytes);
  int wstatus = 0;
  const int watch_error = watch(pid, out_pipe->read_end, err_pipe->read_end, out_tail, err_tail, wstatus, stop);
  out_pipe->read_end.reset();
  err_pipe->read_end.reset();
  if (watch_error != 0) {
    // Only a failing poll or waitpid gets here: end the program rather than
    // leave it running unwatched.
    if (stop) stop->kill_now();
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    remove_running_group(pid);
    if (stop) stop->detach();
    return unexpected(os_error_text(watch_error));
  }

  ProcessOutput result;
  if (WIFEXITED(wstatus)) {
    result.exit_code = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    result.signal = WTERMSIG(wstatus);
  }
  result.stdout_text = out_tail.text();
  result.stderr_text = err_tail.text();
  return result;
}

}  // namespace qorm
