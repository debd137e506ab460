// The tool runs as a child process whose two output streams go to
// temporary files, read back once it has exited.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tools/tests/run_tool.h"

namespace qz::test {
namespace {

std::string read_back(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// mkstemp replaces the six X's in place and creates the file, so the name is taken before anything
// is written to it. The descriptor is closed at once; the file stays until a caller removes it.
std::string temp_path() {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir != nullptr ? dir : P_tmpdir) + "/qz-tool-XXXXXX";
  int fd = ::mkstemp(pattern.data());
  if (fd >= 0) ::close(fd);
  return pattern;
}

}  // namespace

// The unnamed stream is destroyed at the end of its statement, which flushes and closes it, so a
// tool started with this path finds all the bytes. The caller removes the file.
std::string temp_file(const std::string& bytes) {
  std::string path = temp_path();
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

ToolRun run_tool(const std::string& tool, const std::vector<std::string>& args) {
  std::string out_path = temp_path(), err_path = temp_path();
  pid_t pid = ::fork();
  if (pid == 0) {
    int out = ::open(out_path.c_str(), O_WRONLY | O_TRUNC);
    int err = ::open(err_path.c_str(), O_WRONLY | O_TRUNC);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // execv needs a null-terminated array whose first entry is by custom the program's own name.
    std::vector<char*> argv{const_cast<char*>(tool.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(tool.c_str(), argv.data());
    ::_exit(127);
  }
  ToolRun run;
  int status = 0;
  // A child ended by a signal fails WIFEXITED and leaves status at -1; a failed execv shows as
  // 127.
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  // Read after waitpid, when the child has finished writing.
  run.out = read_back(out_path);
  run.err = read_back(err_path);
  ::unlink(out_path.c_str());
  ::unlink(err_path.c_str());
  return run;
}

}  // namespace qz::test
