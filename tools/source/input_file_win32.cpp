// Opening an input on Windows, where no name in the file system is a pipe
// that waits: the regular-file check by name before it stands.
#include "tools/source/input_file.h"

namespace qz::source {

std::FILE* open_regular_file(const std::string& path) { return std::fopen(path.c_str(), "rb"); }

}  // namespace qz::source
