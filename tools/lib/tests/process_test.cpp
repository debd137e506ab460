// Other programs as the tools start them: found on the search path only by a
// bare name, and handed exactly the argument vector given, whatever its
// spaces, quotes and backslashes (Windows passes one command line that the
// child splits again). The child is this program, started with
// --echo-args FILE, which writes back every argument it received.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/lib/process.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace qz {
namespace {

constexpr int kChildStatus = 7;
std::string g_self;                        // this program, as it was started

std::string temp_path(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("qz_process_") + name)).string();
}

// The arguments that the child wrote back, NUL-separated.
std::vector<std::string> echoed(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::vector<std::string> args;
  std::string all = bytes.str();
  for (size_t start = 0; start < all.size();) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) break;
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

TEST(ProcessTest, TheChildReceivesEveryArgumentUnchanged) {
  const std::vector<std::string> cases = {
      "plain",
      "with space",
      "",
      "tab\there",
      "quote\"inside",
      "\"quoted\"",
      "trailing backslash\\",
      "trailing\\\\",
      "back\\\\\"slashes before a quote",
      "C:\\Program Files\\ffmpeg\\",
      "-leading dash",
      "file:frame_%06d.png",
      "%PATH% $HOME `x` ; & | < >",
  };
  std::string out = temp_path("echo");
  std::vector<std::string> args = {"process-child", "--echo-args", out};
  args.insert(args.end(), cases.begin(), cases.end());
  ASSERT_EQ(run_program(g_self, args), kChildStatus);
  std::vector<std::string> got = echoed(out);
  std::filesystem::remove(out);
  EXPECT_EQ(got, args);
}

// A child that would run for a minute is killed at its deadline; one that
// ends in time gives its status as without one.
TEST(ProcessTest, AChildPastItsDeadlineIsKilled) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run_program(g_self, {"process-child", "--sleep", "60"}, {}, 0.5), kTimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  std::string out = temp_path("echo_deadline");
  EXPECT_EQ(run_program(g_self, {"process-child", "--echo-args", out}, {}, 30.0), kChildStatus);
  std::filesystem::remove(out);
}

// The streams the caller names are the child's: output discarded, errors
// into a file; what is not named stays ours.
TEST(ProcessTest, TheChildsStreamsGoWhereTheyAreSent) {
  std::string errors = temp_path("errors");
  std::string out = temp_path("echo_streams");
  ChildStreams quiet{true, errors};
  EXPECT_EQ(run_program(g_self, {"process-child", "--say", "to out", "to errors"}, quiet),
            kChildStatus);
  EXPECT_EQ(echoed(errors), (std::vector<std::string>{"to errors"}));
  // A second run empties the file first.
  EXPECT_EQ(run_program(g_self, {"process-child", "--say", "", "again"}, quiet), kChildStatus);
  EXPECT_EQ(echoed(errors), (std::vector<std::string>{"again"}));
  // A file that cannot be made is a child that cannot start.
  ChildStreams nowhere{false, temp_path("no_such_folder") + "/errors"};
  EXPECT_EQ(run_program(g_self, {"process-child", "--echo-args", out}, nowhere), -1);
  std::filesystem::remove(errors);
  std::filesystem::remove(out);
}

TEST(ProcessTest, AProgramThatCannotStartGivesMinusOne) {
  std::string missing = temp_path("no_such_program");
  EXPECT_EQ(run_program(missing, {"no_such_program"}), -1);
}

TEST(ProcessTest, OnlyABareNameIsLookedUpOnTheSearchPath) {
#if defined(_WIN32)
  const std::string present = "cmd";        // cmd.exe, in the system folder
#else
  const std::string present = "sh";
#endif
  std::string found = find_program(present);
  EXPECT_NE(found, "");
  EXPECT_NE(found.find(present), std::string::npos) << found;
  for (const char* name : {"", "qz-no-such-program-here", "./sh", "bin/sh", "..\\cmd", "C:cmd"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(find_program(name), "");
  }
}

}  // namespace
}  // namespace qz

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--sleep") {
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[2])));
    return 0;
  }
  if (argc >= 4 && std::string(argv[1]) == "--say") {
    std::fprintf(stdout, "%s%c", argv[2], '\0');
    std::fprintf(stderr, "%s%c", argv[3], '\0');
    return qz::kChildStatus;
  }
  if (argc >= 3 && std::string(argv[1]) == "--echo-args") {
    std::ofstream out(argv[2], std::ios::binary);
    for (int i = 0; i < argc; ++i) out << argv[i] << '\0';
    return qz::kChildStatus;
  }
#if defined(_WIN32)
  // The module's own file name: argv[0] is whatever the starter wrote.
  char self[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  qz::g_self = n > 0 && n < MAX_PATH ? std::string(self, n) : argv[0];
#else
  qz::g_self = argv[0];
#endif
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
