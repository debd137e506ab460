// Packing and checking the preview's candidates.
#include "tools/preview/preview_build.h"

#include <cstdio>
#include <system_error>

#include "common/budgets.h"
#include "tools/lib/output_file.h"
#include "tools/lib/process.h"
#include "tools/preview/preview_panel.h"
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

// How a checking child that said nothing ended: it could not start, was
// killed, or crashed (a Windows exception code is named in hex, as the
// system names it).
std::string silent_failure(int status) {
  if (status == -1) return "quenzel-tool check-candidate could not start, or was killed";
  char code[16];
  if (status < 0 || status > 255)
    std::snprintf(code, sizeof code, "0x%08X", unsigned(status));
  else
    std::snprintf(code, sizeof code, "%d", status);
  return std::string("quenzel-tool check-candidate ended with status ") + code +
         " and said nothing";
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

bool CandidateMaker::parse(Candidate& candidate) {
  source::SourceResult parsed = source::parse_source_file(source_.path);
  candidate.inputs = parsed.inputs;
  if (candidate.inputs.empty() || candidate.inputs.front() != source_.path)
    candidate.inputs.insert(candidate.inputs.begin(), source_.path);
  if (!parsed.ok()) {
    std::fprintf(stderr, "%s\n", parsed.error.c_str());
    candidate.error = parsed.error;
    return false;
  }
  candidate.names = source::source_names(source_.path, parsed);
  return true;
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

bool CandidateMaker::check(const std::string& blob_path, Candidate& candidate) {
  // It checks the source itself when there is one, so that what the driver
  // says of a shader is named by the source's files and lines. A shader
  // that the driver compiles for minutes never freezes the window: the
  // child stops itself at its time limit (and is killed a little after it).
  std::vector<std::string> args = {"quenzel-tool", "check-candidate"};
  if (source_.kind != PreviewSource::Kind::Embedded) args.push_back(source_.path);
  args.insert(args.end(), {"-o", blob_path});
  std::string log = blob_path + ".log";
  // A child that ends without a word (it could not start, or was killed)
  // says nothing of the project: it is run once more before the build is
  // called failed.
  int status = 0;
  std::string said;
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = run_program(tool_, args, {true, log}, kMaxSetUpSeconds + 10.0);
    said = read_text(log).value_or("");
    if (status == 0 || status == kTimedOut || !said.empty()) break;
    std::fprintf(stderr, "preview: %s\n", silent_failure(status).c_str());
  }
  if (status == kTimedOut)
    said = "the candidate's first frame took more than " +
           std::to_string(int(kMaxSetUpSeconds + 10.0)) + " s";
  // Warnings are said after a good check too.
  std::fprintf(stderr, "%s%s", said.c_str(), said.empty() || said.back() == '\n' ? "" : "\n");
  candidate.warnings = warning_lines(said);
  if (status == 0) return true;
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  candidate.error = said.empty() ? silent_failure(status) : said;
  return false;
}

Candidate CandidateMaker::make() {
  Candidate candidate;
  if (source_.kind == PreviewSource::Kind::Source && !parse(candidate)) return candidate;
  if (source_.kind == PreviewSource::Kind::Blob) candidate.inputs = {source_.path};
  // The pack, the engine's build, the set-up and a first frame, drawn
  // off-screen: all in the one child, which writes the blob that passed.
  CandidateFolder folder;
  std::string blob_path = (folder.path / "candidate.blob").string();
  if (!check(blob_path, candidate)) return candidate;
  std::string why;
  candidate.ok = source::read_input_file(blob_path, candidate.blob, why);
  if (!candidate.ok) {
    candidate.error = "cannot read back the checked blob: " + why;
    std::fprintf(stderr, "%s\n", candidate.error.c_str());
  }
  return candidate;
}

}  // namespace qz::preview
