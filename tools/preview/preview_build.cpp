// Packing and checking the preview's candidates.
#include "tools/preview/preview_build.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <system_error>

#include "common/budgets.h"
#include "tools/embedded_hook.h"
#include "tools/lib/output_file.h"
#include "tools/lib/process.h"
#include "tools/source/project_source.h"
#include "tools/tool_command.h"

namespace qz::preview {
namespace {

constexpr std::string_view kBlobMagic = "vrix";

// The whole file, or nothing when it cannot be read (a save in progress).
std::optional<std::string> read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool write_bytes(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out.flush());
}

std::string without_carriage_returns(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r') out.push_back(c);
  return out;
}

}  // namespace

bool classify_source(const std::optional<std::string>& file, PreviewSource& source) {
  if (!file) {
    source = {PreviewSource::Kind::Embedded, "", "embedded project"};
    return true;
  }
  std::optional<std::string> bytes = read_text(*file);
  if (!bytes) return false;
  bool blob = bytes->compare(0, kBlobMagic.size(), kBlobMagic) == 0;
  source.kind = blob ? PreviewSource::Kind::Blob : PreviewSource::Kind::Source;
  source.path = *file;
  source.name = std::filesystem::path(*file).filename().string();
  return true;
}

CandidateMaker::CandidateMaker(PreviewSource source, std::string tool)
    : source_(std::move(source)), tool_(std::move(tool)) {}

bool CandidateMaker::pack(const std::string& blob_path, Candidate& candidate) {
  switch (source_.kind) {
    case PreviewSource::Kind::Source: {
      // The parse in this process finds the files to watch and the source's
      // own errors; the blob itself comes from the tool's pack command.
      source::SourceResult parsed = source::parse_source_file(source_.path);
      candidate.inputs = parsed.inputs;
      if (candidate.inputs.empty() || candidate.inputs.front() != source_.path)
        candidate.inputs.insert(candidate.inputs.begin(), source_.path);
      if (!parsed.ok()) {
        std::fprintf(stderr, "%s\n", parsed.error.c_str());
        return false;
      }
      for (size_t i = 1; i < candidate.inputs.size(); ++i)
        if (std::optional<std::string> text = read_text(candidate.inputs[i]))
          candidate.texts.push_back({candidate.inputs[i], without_carriage_returns(*text)});
      return run_program(tool_, {"quenzel-tool", "pack", source_.path, "-o", blob_path}, true) ==
             0;
    }
    case PreviewSource::Kind::Blob: {
      candidate.inputs = {source_.path};
      std::optional<std::string> bytes = read_text(source_.path);
      if (!bytes) std::fprintf(stderr, "cannot read %s\n", source_.path.c_str());
      return bytes && write_bytes(blob_path, std::span(reinterpret_cast<const uint8_t*>(
                                                           bytes->data()), bytes->size()));
    }
    case PreviewSource::Kind::Embedded:
      return write_bytes(blob_path, tool::embedded_blob());
  }
  return false;
}

namespace {

// A private folder for one candidate, gone when the check is over, so that
// a preview stopped at any moment leaves at most the one being checked.
struct CandidateFolder {
  std::filesystem::path path = tool::make_temp_dir("quenzel-preview-");
  CandidateFolder() { remove_on_fatal(path); }   // a fatal stop takes it too
  ~CandidateFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    forget_on_fatal(path);
  }
};

}  // namespace

Candidate CandidateMaker::make() {
  Candidate candidate;
  CandidateFolder folder;
  std::string blob_path = (folder.path / "candidate.blob").string();
  if (!pack(blob_path, candidate)) return candidate;
  // The engine's own build, in a child: its fatal stop is printed there.
  if (run_program(tool_, {"quenzel-tool", "jit", blob_path, "--program", "frame"}, true) != 0)
    return candidate;
  // The set-up and a first frame, drawn off-screen in a child, so a shader
  // that the driver compiles for minutes never freezes the window: the child
  // stops itself at its time limit (and is killed a little after it).
  std::string frame_path = (folder.path / "check.png").string();
  int drawn = run_program(tool_, {"quenzel-tool", "render", blob_path, "--time", "0", "--size",
                                  "16x16", "-o", frame_path},
                          true, kMaxSetUpSeconds + 10.0);
  if (drawn == kTimedOut)
    std::fprintf(stderr, "the candidate's first frame took more than %d s\n",
                 int(kMaxSetUpSeconds + 10.0));
  if (drawn != 0) return candidate;
  std::optional<std::string> bytes = read_text(blob_path);
  if (!bytes) return candidate;
  candidate.blob.assign(bytes->begin(), bytes->end());
  candidate.ok = true;
  return candidate;
}

std::string file_of_text(const std::vector<SourceFile>& texts, std::string_view asset) {
  while (!asset.empty() && asset.back() == '\0') asset.remove_suffix(1);
  std::string text = without_carriage_returns(asset);
  for (const SourceFile& file : texts)
    if (file.text == text) return file.path;
  return "";
}

}  // namespace qz::preview
