// A stand-in for an outside tool on Windows, for the process runner's tests.
// It reads its arguments the way Windows programs do (CommandLineToArgvW on
// the raw command line) and does what the first one says:
//   args ...            prints each following argument as "[ARG]" on a line (UTF-8)
//   exit N              prints "out" and "err" on the two streams, exits with N
//   stdin               prints "eof" when standard input ends at once
//   flood MIB           writes MIB MiB of numbered lines to each stream
//   cwd                 prints its working folder (UTF-8)
//   sleep MS            sleeps MS milliseconds
//   leave-child         starts "sleep 30000" with our pipes, then exits
//   spawn-sleeper FILE  starts "sleep 60000", writes its process id to FILE, sleeps 60 s
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::wstring self_path() {
  wchar_t buf[4096];
  const DWORD n = ::GetModuleFileNameW(nullptr, buf, 4096);
  return std::wstring(buf, n);
}

// Starts this program again with `args`, inheriting our standard handles.
DWORD start_self(const std::wstring& args, bool inherit) {
  std::wstring line = L"\"" + self_path() + L"\" " + args;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, inherit, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                        &pi))
    return 0;
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return pi.dwProcessId;
}

}  // namespace

int main() {
  int argc = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  std::vector<std::wstring> args(argv + 1, argv + argc);
  ::LocalFree(argv);
  if (args.empty()) return 2;
  const std::wstring& mode = args[0];
  if (mode == L"args") {
    for (std::size_t i = 1; i < args.size(); ++i) std::printf("[%s]\n", utf8(args[i]).c_str());
    return 0;
  }
  if (mode == L"exit" && args.size() == 2) {
    std::fputs("out", stdout);
    std::fputs("err", stderr);
    return std::wcstol(args[1].c_str(), nullptr, 10);
  }
  if (mode == L"stdin") {
    char c;
    DWORD got = 0;
    const BOOL ok = ::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &c, 1, &got, nullptr);
    std::puts(!ok || got == 0 ? "eof" : "data");
    return 0;
  }
  if (mode == L"flood" && args.size() == 2) {
    const long mib = std::wcstol(args[1].c_str(), nullptr, 10);
    const long lines = mib * 1024 * 1024 / 16;
    for (long i = 0; i < lines; ++i) {
      std::fprintf(stdout, "out %011ld\n", i);
      std::fprintf(stderr, "err %011ld\n", i);
    }
    return 0;
  }
  if (mode == L"cwd") {
    wchar_t buf[4096];
    const DWORD n = ::GetCurrentDirectoryW(4096, buf);
    std::printf("%s\n", utf8(std::wstring(buf, n)).c_str());
    return 0;
  }
  if (mode == L"sleep" && args.size() == 2) {
    ::Sleep(static_cast<DWORD>(std::wcstol(args[1].c_str(), nullptr, 10)));
    return 0;
  }
  if (mode == L"leave-child") {
    if (start_self(L"sleep 30000", true) == 0) return 3;
    std::puts("left");
    return 0;
  }
  if (mode == L"spawn-sleeper" && args.size() == 2) {
    const DWORD pid = start_self(L"sleep 60000", false);
    if (pid == 0) return 3;
    FILE* f = ::_wfopen(args[1].c_str(), L"w");
    if (!f) return 4;
    std::fprintf(f, "%lu", static_cast<unsigned long>(pid));
    std::fclose(f);
    ::Sleep(60000);
    return 0;
  }
  return 2;
}
