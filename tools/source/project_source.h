// Project source: the hand-written text form of a project (grammar in
// docs/project-format.md). Parsing resolves it, with the shader, image and
// raw files it names, into the exact content of the blob to pack.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/source/blob_content.h"

namespace qz::source {

// Where the parts of the content stand in the source: the line of each op,
// asset record, duration and key (1-based), and the file declarations, so
// that checks of the content can name the line a maker wrote.
struct SourceMap {
  struct FileDeclaration {
    std::string name;
    uint32_t id = 0;
    std::string path;
    int line = 0;
  };
  // A "quiet WARNING [NAME...]" declaration: no such warning, or none about
  // these names.
  struct Quiet {
    std::string warning;
    std::vector<std::string> names;  // empty: every one
    int line = 0;
  };
  std::vector<int> op_lines;
  std::vector<int> asset_lines;     // per record of content.assets
  std::vector<int> asset_files;     // per record: its file in `files`, or -1
  std::vector<int> duration_lines;  // per duration
  std::vector<int> float_key_lines;
  std::vector<int> int_key_lines;
  std::vector<FileDeclaration> files;  // in file order
  std::vector<Quiet> quiet;
};

// A text file the parse read, as messages name it: the driver's log of a
// shader names the file whose text the shader is.
struct TextFile {
  std::string path;  // as the source's inputs name it
  std::string text;  // LF line ends
};

struct SourceResult {
  BlobContent content;
  SourceMap map;
  std::vector<std::string> inputs;  // the source and every file it read
  std::vector<TextFile> texts;      // the files declared text, in file order
  std::string error;                // "FILE:LINE: what is wrong"; empty on success

  bool ok() const { return error.empty(); }
};

// Parses the source file at `path`; files it names are relative to its folder.
SourceResult parse_source_file(const std::string& path);

// Parses source `text` whose errors are reported as `display_name`, reading
// the files it names from `base_dir`.
SourceResult parse_source_text(std::string_view text, const std::string& display_name,
                               const std::string& base_dir);

// True when `path` is relative and stays inside the folder it is relative to
// (no root, no drive, no backslash, no ".." above the top).
bool is_contained_path(std::string_view path);

}  // namespace qz::source
