// Runs the built quenzel-tool with arguments and collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace qz::test {

struct ToolRun {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

ToolRun run_tool(const std::string& tool, const std::vector<std::string>& args);

// A fresh file in the temporary directory holding `bytes`; returns its path.
std::string temp_file(const std::string& bytes);

}  // namespace qz::test
