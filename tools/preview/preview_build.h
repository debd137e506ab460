// The candidates of the preview: what a reload packs from the source (or
// reads from the blob), checked in one child process of the tool itself
// (tool::check_project) before the preview builds it. The engine's build
// stops its process on a malformed project; in the child that stop is only a
// failed check, with the same message, and the preview goes on with its last
// good build.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/source/project_names.h"

namespace qz::preview {

struct PreviewSource {
  enum class Kind : uint8_t { Source, Blob, Embedded };
  Kind kind = Kind::Embedded;
  std::string path;                        // Source, Blob: the file as given
  std::string name;                        // for the title: the file's name
};

// A FILE is a project source or a blob as every command tells them apart
// (tool::is_project_source); no FILE is the embedded blob. False when FILE
// cannot be read.
bool classify_source(const std::optional<std::string>& file, PreviewSource& source);

struct Candidate {
  bool ok = false;                         // checked: the blob builds
  std::string error;                       // not ok: the messages printed, for the window
  std::vector<std::string> warnings;       // the check's warning lines, for the window
  std::vector<uint8_t> blob;
  std::vector<std::string> inputs;         // every file it was made from, the source first
  source::ProjectNames names;              // a source's op lines and text files, from its parse
};

class CandidateMaker {
 public:
  // `tool` is the quenzel-tool to check with.
  CandidateMaker(PreviewSource source, std::string tool);

  // Packs (or reads) and checks the project as it is on disk now. Every
  // failure has printed its message on standard error and kept it in the
  // candidate's error.
  Candidate make();

  const PreviewSource& source() const { return source_; }

 private:
  // A source's parse here: the files to watch, the names of its parts, and
  // its own errors, which need no child.
  bool parse(Candidate& candidate);
  // The checking child, which writes the blob that passed to `blob_path`;
  // its messages are printed, and kept in `candidate` when it fails.
  bool check(const std::string& blob_path, Candidate& candidate);

  PreviewSource source_;
  std::string tool_;
};

}  // namespace qz::preview
