// The candidates of the preview: what a reload packs from the source (or
// reads from the blob), checked in a child process of the tool itself before
// the preview builds it. The engine's build stops its process on a malformed
// project; in the child that stop is only a failed check, with the same
// message, and the preview goes on with its last good build.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A text file of a build, for naming a shader in the driver's log.
struct SourceFile {
  std::string path;                        // as the preview shows it
  std::string text;                        // LF line ends
};

struct Candidate {
  bool ok = false;                         // checked: the blob builds
  std::string error;                       // not ok: the messages printed, for the window
  std::vector<uint8_t> blob;
  std::vector<std::string> inputs;         // every file it was made from, the source first
  std::vector<SourceFile> texts;           // the text files among them
  std::vector<int> op_lines;               // a source's line of each op, from the same parse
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
  bool pack(const std::string& blob_path, Candidate& candidate);
  // Runs the tool in a child; its messages are printed and kept in `candidate`.
  bool check(const std::vector<std::string>& args, const std::string& log, Candidate& candidate);

  PreviewSource source_;
  std::string tool_;
};

// The file whose text is `asset` (a shader as packed: CR LF line ends and a
// closing zero byte), or "" when none is.
std::string file_of_text(const std::vector<SourceFile>& texts, std::string_view asset);

}  // namespace qz::preview
