// Process runner for Windows: CreateProcessW with a command line quoted by
// the rules the C runtime's argument parser undoes, no console window,
// standard input on NUL, only the two pipe ends inherited, the program and
// everything it starts in a job object, and both output pipes read with
// overlapped I/O while the program's state and a stop request are looked at
// every tick.
#include <windows.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "platform/process_tail.h"
#include "platform/windows_text.h"

namespace qorm {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The exit code of a program that a stop ended (the console's "ended by
// Ctrl+C" status); reported as SIGTERM like a stopped run on Linux.
constexpr DWORD kStoppedExitCode = 0xC000013A;

// Owns one kernel handle.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  UniqueHandle(UniqueHandle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    if (this != &o) reset(std::exchange(o.h_, nullptr));
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void reset(HANDLE h = nullptr) {
    if (h_) ::CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

// Owns an initialised attribute list.
class AttributeList {
 public:
  explicit AttributeList(DWORD count) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, count, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(list_, count, 0, &size)) list_ = nullptr;
  }
  ~AttributeList() {
    if (list_) ::DeleteProcThreadAttributeList(list_);
  }
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

fs::path absolute_from_here(const fs::path& p) {
  if (p.is_absolute()) return p;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? p : cwd / p;
}

bool is_file(const fs::path& p) {
  const DWORD attributes = ::GetFileAttributesW(p.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The names tried for a bare program name in one folder: "python" is
// "python.exe" (or ".com"); a name with an extension is also tried as it is.
std::vector<std::wstring> candidate_names(const std::wstring& name) {
  const std::wstring ext = fs::path(name).extension().native();
  auto lower = ext;
  for (auto& c : lower) c = static_cast<wchar_t>(std::towlower(c));
  if (lower == L".exe" || lower == L".com") return {name};
  std::vector<std::wstring> names{name + L".exe", name + L".com"};
  if (!ext.empty()) names.insert(names.begin(), name);
  return names;
}

// A bare name on PATH: the first folder holding one of its candidate
// names wins; an empty entry means the current folder.
Expected<fs::path, DWORD> search_path(const std::wstring& name) {
  const wchar_t* env = ::_wgetenv(L"PATH");
  const std::wstring list = env ? env : L"";
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(L';', start);
    if (end == std::wstring::npos) end = list.size();
    std::wstring dir = list.substr(start, end - start);
    start = end + 1;
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') dir = dir.substr(1, dir.size() - 2);
    for (const auto& candidate : candidate_names(name)) {
      const fs::path full = absolute_from_here(fs::path(dir.empty() ? L"." : dir) / candidate);
      if (is_file(full)) return full;
    }
  }
  return unexpected(DWORD{ERROR_FILE_NOT_FOUND});
}

Expected<fs::path, DWORD> resolve_program(const fs::path& program) {
  const std::wstring& text = program.native();
  if (text.empty()) return unexpected(DWORD{ERROR_FILE_NOT_FOUND});
  if (text.find_first_of(L"/\\:") != std::wstring::npos) return absolute_from_here(program);
  return search_path(text);
}

// One argument quoted so that the C runtime's parser (and
// CommandLineToArgvW) gives it back unchanged: quotes around anything with
// blanks or quotes, a quote escaped with a backslash, and backslashes
// doubled only where a quote follows them.
std::wstring quote_windows_argument(std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) return std::wstring(arg);
  std::wstring out = L"\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++backslashes;
      ++i;
    }
    if (i == arg.size()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    out.push_back(arg[i]);
  }
  out.push_back(L'"');
  return out;
}

// The whole command line: the program's name in quotes (a Windows path
// cannot hold a quote, and argv[0] takes no escapes), then each argument.
std::wstring command_line(const fs::path& program, const std::vector<std::string>& args) {
  std::wstring line = L"\"" + program.native() + L"\"";
  for (const auto& a : args) {
    line += L' ';
    line += quote_windows_argument(platform::wide_from_utf8(a));
  }
  return line;
}

struct Pipe {
  UniqueHandle read_end;   // ours: overlapped
  UniqueHandle write_end;  // the child's: inheritable
};

// A one-way pipe whose reading end can be waited on (an anonymous pipe
// cannot do overlapped reads).
Expected<Pipe, DWORD> make_pipe() {
  static std::atomic<unsigned> counter{0};
  wchar_t name[96];
  std::swprintf(name, sizeof name / sizeof name[0], L"\\\\.\\pipe\\qorm-%lu-%u",
                static_cast<unsigned long>(::GetCurrentProcessId()), counter.fetch_add(1));
  Pipe pipe;
  pipe.read_end = UniqueHandle(::CreateNamedPipeW(
      name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 65536, 0, nullptr));
  if (!pipe.read_end) return unexpected(::GetLastError());
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  pipe.write_end =
      UniqueHandle(::CreateFileW(name, GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!pipe.write_end) return unexpected(::GetLastError());
  return pipe;
}

// One output pipe being read: a read is always outstanding until the pipe
// is closed.
struct PipeReader {
  HANDLE pipe = nullptr;
  TailBuffer* sink = nullptr;
  UniqueHandle event{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  OVERLAPPED overlapped{};
  std::array<char, 65536> buffer;
  bool open = true;
  bool pending = false;

  void start_read() {
    overlapped = OVERLAPPED{};
    overlapped.hEvent = event.get();
    if (::ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &overlapped) ||
        ::GetLastError() == ERROR_IO_PENDING) {
      pending = true;  // done now or later: the event says when
    } else {
      open = false;  // a broken pipe: the writers are gone
    }
  }

  // Takes a finished read's bytes and starts the next; true when bytes came.
  bool finish_read() {
    DWORD got = 0;
    pending = false;
    if (!::GetOverlappedResult(pipe, &overlapped, &got, FALSE)) {
      open = false;
      return false;
    }
    if (got > 0) sink->append(buffer.data(), got);
    start_read();
    return got > 0;
  }

  // Ends an outstanding read before the buffer goes away.
  void cancel() {
    if (!pending) return;
    ::CancelIoEx(pipe, &overlapped);
    DWORD got = 0;
    ::GetOverlappedResult(pipe, &overlapped, &got, TRUE);
    pending = false;
  }
};

// Reads both pipes while the program runs, then until both are closed or
// quiet for kDrainQuiet after its end; carries out a requested stop with
// its grace.
void watch(HANDLE process, std::array<PipeReader, 2>& readers, ProcessStop* stop) {
  constexpr DWORD kTickMs = 50;  // how often a running program's state is looked at
  bool exited = false;
  bool killed = false;
  Clock::time_point last_output = Clock::now();
  for (auto& r : readers) r.start_read();
  for (;;) {
    if (!exited && ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
      exited = true;
      last_output = Clock::now();
    }
    const bool any_open = readers[0].open || readers[1].open;
    if (exited && (!any_open || Clock::now() - last_output >= kDrainQuiet)) return;
    if (!exited && stop && !killed) {
      if (auto asked = stop->requested_at(); asked && Clock::now() - *asked >= ProcessStop::kStopGrace) {
        stop->kill_now();
        killed = true;
      }
    }
    std::array<HANDLE, 3> handles{};
    DWORD count = 0;
    for (auto& r : readers)
      if (r.open) handles[count++] = r.event.get();
    if (!exited) handles[count++] = process;
    if (count == 0) return;
    ::WaitForMultipleObjects(count, handles.data(), FALSE, any_open ? kTickMs : 2);
    for (auto& r : readers) {
      if (r.open && r.pending && ::WaitForSingleObject(r.event.get(), 0) == WAIT_OBJECT_0) {
        if (r.finish_read()) last_output = Clock::now();
      }
    }
  }
}

}  // namespace

void ProcessStop::request() {
  std::lock_guard lock(mutex_);
  if (requested_at_) return;
  requested_at_ = Clock::now();
  if (group_ != 0) ::TerminateJobObject(reinterpret_cast<HANDLE>(group_), kStoppedExitCode);
}

void ProcessStop::kill_now() {
  std::lock_guard lock(mutex_);
  if (group_ != 0) ::TerminateJobObject(reinterpret_cast<HANDLE>(group_), kStoppedExitCode);
}

void ProcessStop::attach(std::intptr_t group) {
  std::lock_guard lock(mutex_);
  group_ = group;
  if (requested_at_ && group_ != 0) ::TerminateJobObject(reinterpret_cast<HANDLE>(group_), kStoppedExitCode);
}

void ProcessStop::detach() {
  std::lock_guard lock(mutex_);
  group_ = 0;
}

// Every job is created to end its processes when its last handle closes,
// and this process's handles close however it ends.
void end_running_programs_on_exit_signals() {}

std::string signal_text(int signal_number) {
  std::string text = "killed by signal ";
  switch (signal_number) {
    case SIGINT: return text + "SIGINT (Interrupt)";
    case SIGTERM: return text + "SIGTERM (Terminated)";
    case SIGABRT: return text + "SIGABRT (Aborted)";
    default: return text + std::to_string(signal_number);
  }
}

Expected<ProcessOutput, std::string> run_process(const Command& command, ProcessStop* stop) {
  if (stop && stop->requested()) return unexpected(std::string("Cancelled"));
  auto program = resolve_program(command.program);
  if (!program) return unexpected(os_error_text(static_cast<int>(program.error())));

  auto out_pipe = make_pipe();
  if (!out_pipe) return unexpected(os_error_text(static_cast<int>(out_pipe.error())));
  auto err_pipe = make_pipe();
  if (!err_pipe) return unexpected(os_error_text(static_cast<int>(err_pipe.error())));
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  UniqueHandle null_input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                        OPEN_EXISTING, 0, nullptr));
  if (!null_input) return unexpected(os_error_text(static_cast<int>(::GetLastError())));

  // The job ends the program and all it started when its handle closes:
  // at the end of this run, or with this process.
  UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job) return unexpected(os_error_text(static_cast<int>(::GetLastError())));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

  // Only these three handles reach the child, whatever other threads have
  // open and inheritable at the same moment.
  std::array<HANDLE, 3> inherited{null_input.get(), out_pipe->write_end.get(), err_pipe->write_end.get()};
  AttributeList attributes(1);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_input.get();
  startup.StartupInfo.hStdOutput = out_pipe->write_end.get();
  startup.StartupInfo.hStdError = err_pipe->write_end.get();
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | CREATE_SUSPENDED;
  if (attributes.get() && ::UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                      inherited.data(), sizeof(HANDLE) * inherited.size(),
                                                      nullptr, nullptr)) {
    startup.lpAttributeList = attributes.get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }

  std::wstring line = command_line(command.program, command.args);
  const std::wstring working_dir = command.working_dir.empty() ? std::wstring() : command.working_dir.native();
  PROCESS_INFORMATION info{};
  const BOOL created = ::CreateProcessW(program->c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                        working_dir.empty() ? nullptr : working_dir.c_str(),
                                        &startup.StartupInfo, &info);
  const DWORD create_error = ::GetLastError();
  out_pipe->write_end.reset();
  err_pipe->write_end.reset();
  null_input.reset();
  if (!created) return unexpected(os_error_text(static_cast<int>(create_error)));
  UniqueHandle process(info.hProcess);
  UniqueHandle thread(info.hThread);
  ::AssignProcessToJobObject(job.get(), process.get());
  if (stop) stop->attach(reinterpret_cast<std::intptr_t>(job.get()));
  ::ResumeThread(thread.get());

  TailBuffer out_tail(kCapturedTailBytes), err_tail(kCapturedTailBytes);
  std::array<PipeReader, 2> readers;
  readers[0].pipe = out_pipe->read_end.get();
  readers[0].sink = &out_tail;
  readers[1].pipe = err_pipe->read_end.get();
  readers[1].sink = &err_tail;
  watch(process.get(), readers, stop);
  for (auto& r : readers) r.cancel();
  ::WaitForSingleObject(process.get(), INFINITE);
  if (stop) stop->detach();

  DWORD exit_code = 0;
  ::GetExitCodeProcess(process.get(), &exit_code);
  ProcessOutput result;
  if (exit_code == kStoppedExitCode && stop && stop->requested()) {
    result.signal = SIGTERM;
  } else {
    result.exit_code = static_cast<int>(exit_code);
  }
  result.stdout_text = out_tail.text();
  result.stderr_text = err_tail.text();
  return result;
}

}  // namespace qorm
