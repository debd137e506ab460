// Packing and checking the preview's candidates.
#include "tools/preview/preview_build.h"

#include <cstdio>
#include <span>
#include <system_error>

#include "common/budgets.h"
#include "tools/embedded_hook.h"
#include "tools/lib/output_file.h"
#include "tools/lib/process.h"
#include "tools/source/input_file.h"
#include "tools/source/project_source.h"
#include "tools/tool_command.h"

namespace qz::preview {
namespace {

// The whole file through the reader every input goes through (a regular
// file within the input budget), or nothing when it cannot be read (a save
// in progress).
std::optional<std::string> read_text(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (!source::read_input_file(path, bytes, why)) return std::nullopt;
  return std::string(bytes.begin(), bytes.end());
}

// The candidate's blob, whole or not at all; false with the message printed
// and kept.
bool write_blob(const std::string& path, std::span<const uint8_t> bytes, Candidate& candidate) {
  std::string error;
  OutputFile file(path, error);
  if (file.write(bytes.data(), bytes.size()) && file.commit()) return true;
  std::fprintf(stderr, "%s\n", error.c_str());
  candidate.error = error;
  return false;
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
  std::vector<uint8_t> bytes;
  std::string why;
  if (!source::read_input_file(*file, bytes, why)) return false;
  // As every command tells a source from a blob.
  source.kind = tool::is_project_source(*file, bytes) ? PreviewSource::Kind::Source
                                                      : PreviewSource::Kind::Blob;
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
        candidate.error = parsed.error;
        return false;
      }
      candidate.op_lines = parsed.map.op_lines;
      for (size_t i = 1; i < candidate.inputs.size(); ++i)
        if (std::optional<std::string> text = read_text(candidate.inputs[i]))
          candidate.texts.push_back({candidate.inputs[i], without_carriage_returns(*text)});
      return check({"quenzel-tool", "pack", source_.path, "-o", blob_path},
                   blob_path + ".pack.log", candidate);
    }
    case PreviewSource::Kind::Blob: {
      candidate.inputs = {source_.path};
      std::optional<std::string> bytes = read_text(source_.path);
      if (!bytes) {
        candidate.error = "cannot read " + source_.path;
        std::fprintf(stderr, "%s\n", candidate.error.c_str());
      }
      return bytes && write_blob(blob_path,
                                 std::span(reinterpret_cast<const uint8_t*>(bytes->data()),
                                           bytes->size()),
                                 candidate);
    }
    case PreviewSource::Kind::Embedded:
      return write_blob(blob_path, tool::embedded_blob(), candidate);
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

bool CandidateMaker::check(const std::vector<std::string>& args, const std::string& log,
                           Candidate& candidate) {
  int status = run_program(tool_, args, {true, log});
  std::string said = read_text(log).value_or("");
  std::fputs(said.c_str(), stderr);
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  if (status == 0) return true;
  candidate.error = said.empty() ? "quenzel-tool " + args[1] + " failed" : said;
  return false;
}

Candidate CandidateMaker::make() {
  Candidate candidate;
  CandidateFolder folder;
  std::string blob_path = (folder.path / "candidate.blob").string();
  if (!pack(blob_path, candidate)) return candidate;
  // The engine's own build, in a child: its fatal stop is its message.
  if (!check({"quenzel-tool", "jit", blob_path, "--program", "frame"}, blob_path + ".jit.log",
             candidate))
    return candidate;
  // The set-up and a first frame, drawn off-screen in a child, so a shader
  // that the driver compiles for minutes never freezes the window: the child
  // stops itself at its time limit (and is killed a little after it). It
  // draws the source itself when there is one, so that what the driver says
  // of a shader is named by the source's files and lines.
  std::string frame_path = (folder.path / "check.png").string();
  const std::string& drawn_file = source_.kind == PreviewSource::Kind::Source ? source_.path
                                                                               : blob_path;
  std::string log = blob_path + ".render.log";
  int drawn = run_program(tool_, {"quenzel-tool", "render", drawn_file, "--time", "0", "--size",
                                  "16x16", "-o", frame_path},
                          {true, log}, kMaxSetUpSeconds + 10.0);
  if (drawn != 0) {
    std::string said = read_text(log).value_or("");
    if (drawn == kTimedOut)
      said = "the candidate's first frame took more than " +
             std::to_string(int(kMaxSetUpSeconds + 10.0)) + " s";
    std::fprintf(stderr, "%s%s", said.c_str(), !said.empty() && said.back() == '\n' ? "" : "\n");
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    candidate.error = said.empty() ? "quenzel-tool render failed" : said;
    return candidate;
  }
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
