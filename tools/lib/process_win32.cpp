// Program lookup and spawning on Windows. A Windows program receives one
// command line and splits it itself, so each argument is quoted by the rules
// of the C runtime's splitter: it then sees exactly the vector given here.
#include <windows.h>

#include <algorithm>
#include <string>

#include "tools/lib/process.h"
#include "tools/lib/win32_text.h"

namespace qz {
namespace {

bool is_file(const std::string& path) {
  DWORD attributes = GetFileAttributesW(wide_text(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Appends `arg` so that the runtime's splitter gives it back unchanged:
// quoted when it is empty or holds white space or quotes; inside quotes, a
// run of backslashes is doubled where a quote (or the closing one) follows.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

}  // namespace

std::string find_program(const std::string& name) {
  if (name.empty() || name.find_first_of("/\\:") != std::string::npos) return "";
  char buffer[32768];
  DWORD length = GetEnvironmentVariableA("PATH", buffer, sizeof buffer);
  if (length == 0 || length >= sizeof buffer) return "";
  std::string path(buffer, length);
  // A bare name means the .exe; a name with an extension stands as it is.
  std::string file = name.find('.') == std::string::npos ? name + ".exe" : name;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(';', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    // Search paths may quote a folder that holds a ';'.
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"')
      dir = dir.substr(1, dir.size() - 2);
    if (!dir.empty()) {
      std::string candidate = dir;
      if (candidate.back() != '\\' && candidate.back() != '/') candidate += '\\';
      candidate += file;
      if (is_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return "";
}

namespace {

// The child's exit status once it ends (its handle closed); with a deadline
// (seconds, above 0) it is ended when its time is up.
int wait_for(HANDLE process, double deadline_seconds) {
  DWORD exit_code = 0;
  DWORD wait = deadline_seconds > 0.0 ? DWORD(std::min(deadline_seconds * 1000.0, 4e9)) : INFINITE;
  DWORD waited = WaitForSingleObject(process, wait);
  if (waited == WAIT_TIMEOUT) {
    TerminateProcess(process, 1);
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
    return kTimedOut;
  }
  bool ok = waited == WAIT_OBJECT_0 && GetExitCodeProcess(process, &exit_code);
  CloseHandle(process);
  return ok ? int(exit_code) : -1;
}

}  // namespace

int run_program(const std::string& program, const std::vector<std::string>& args,
                const ChildStreams& streams, double deadline_seconds) {
  std::wstring line;
  for (const std::string& a : args) {
    if (!line.empty()) line += L' ';
    append_quoted(line, wide_text(a));
  }
  std::wstring application = wide_text(program);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // A redirected stream gets a handle of its own (NUL, or the errors' file);
  // the others stay ours.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE nowhere = INVALID_HANDLE_VALUE, log = INVALID_HANDLE_VALUE;
  bool redirected = streams.discard_output || !streams.errors_to.empty();
  if (streams.discard_output)
    nowhere = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                          0, nullptr);
  if (!streams.errors_to.empty())
    log = CreateFileW(wide_text(streams.errors_to).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                      &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  auto close_ours = [&] {
    if (nowhere != INVALID_HANDLE_VALUE) CloseHandle(nowhere);
    if (log != INVALID_HANDLE_VALUE) CloseHandle(log);
  };
  if ((streams.discard_output && nowhere == INVALID_HANDLE_VALUE) ||
      (!streams.errors_to.empty() && log == INVALID_HANDLE_VALUE)) {
    close_ours();
    return -1;
  }
  if (redirected) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = streams.discard_output ? nowhere : GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = log != INVALID_HANDLE_VALUE ? log : GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION child{};
  // The program by its full name (no search), the line only as its arguments;
  // the standard streams are inherited so that its messages reach the user.
  BOOL started = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                nullptr, nullptr, &startup, &child);
  close_ours();
  if (!started) return -1;
  CloseHandle(child.hThread);
  return wait_for(child.hProcess, deadline_seconds);
}

// In the system's code page, as the tools take every other file name.
std::string own_executable() {
  std::string path(32768, '\0');
  DWORD n = GetModuleFileNameA(nullptr, path.data(), DWORD(path.size()));
  if (n == 0 || n >= path.size()) return "";
  path.resize(n);
  return path;
}

bool error_stream_is_terminal() {
  // A console, not a file or a pipe (which _isatty would not tell from a device).
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace qz
