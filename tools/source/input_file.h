// Files that the tool reads as input and writes as output, handled so that
// a hostile path cannot make it hang, exhaust memory, or read or write
// outside the folder it was given.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qz::source {

// Reads `path` whole. Only a regular file (symlinks followed) of at most
// kMaxInputFileBytes is read: a device, FIFO or folder is refused before it
// is opened. False with the reason in `why` ("not a regular file") otherwise.
bool read_input_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& why);

// Platform part: opens `path` for reading without waiting on what it is (a
// FIFO put in a regular file's place meanwhile would wait for a writer);
// null when it cannot be opened or, opened, is no regular file.
std::FILE* open_regular_file(const std::string& path);

// The file `path` names with every symlink resolved, when it lies inside
// `folder` (also resolved; "" is the current folder): what the caller opens then, so that the file read is
// the file checked. Nullopt otherwise, with the reason in `why` when `path`
// cannot be resolved (it does not exist), and `why` empty when it resolves
// outside.
std::optional<std::string> resolved_inside(const std::string& folder, const std::string& path,
                                           std::string& why);

// False with `error` when a component of `relative` below `folder` is an
// existing symlink; what does not exist yet is no obstacle.
bool no_links_below(const std::filesystem::path& folder, const std::filesystem::path& relative,
                    std::string& error);

// Writes `bytes` to `folder`/`relative` whole or not at all: into a fresh
// file beside it, then renamed over it. No symlink below `folder` is
// followed or written through; missing folders are created. False with
// `error` when the file could not be written.
bool write_contained_file(const std::string& folder, const std::string& relative,
                          const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace qz::source
