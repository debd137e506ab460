// pack, unpack and extract: between project source and project blobs.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/budgets.h"
#include "common/fatal.h"
#include "common/message_text.h"
#include "tools/source/blob_content.h"
#include "tools/source/input_file.h"
#include "tools/source/pack_source.h"
#include "tools/source/project_source.h"
#include "tools/source/source_checks.h"
#include "tools/source/source_writer.h"
#include "tools/lib/output_file.h"
#include "tools/tool_command.h"

namespace qz::tool {
namespace {

constexpr const char* kPackUsage = "pack SOURCE -o BLOB [--werror] [--minify]";
constexpr const char* kUnpackUsage = "unpack [BLOB] -o DIR";
constexpr const char* kExtractUsage = "extract [-o BLOB]";
constexpr const char* kSourceName = "project.qzp";
constexpr const char* kPackOptionsHelp =
    "Packs a project source and the files it names into a project blob.\n"
    "\n"
    "  SOURCE         the project source (.qzp)\n"
    "  -o BLOB        the blob to write (required)\n"
    "  --werror       the warnings stop the pack and nothing is written\n"
    "  --minify       shaders go into the blob minified: no comments or white space,\n"
    "                 short literals and names (uniforms, inputs, outputs, macros and\n"
    "                 built-ins keep theirs); a shader it cannot read safely is packed\n"
    "                 as written, with a warning\n";

// The options, then every kind of warning from the checks' own list.
std::string pack_help() {
  std::string text = std::string(kPackOptionsHelp) +
                     "\nWarnings, each silenced by 'quiet KIND [NAME...]' in the source:\n";
  for (const source::WarningKindInfo& w : source::warning_kinds()) {
    std::string name = "  " + std::string(w.name);
    name.resize(std::max<size_t>(name.size() + 1, 22), ' ');
    text += name + w.summary + "\n";
  }
  return text;
}

const std::string kPackHelp = pack_help();
constexpr const char* kUnpackHelp =
    "Writes a blob as project source DIR/project.qzp and the files it names, such\n"
    "that packing them gives back the same blob.\n"
    "\n"
    "  BLOB           a project blob (default: the embedded project)\n"
    "  -o DIR         the folder to write (required)\n";
constexpr const char* kExtractHelp =
    "Writes the project blob embedded in this build.\n"
    "\n"
    "  -o BLOB        the file to write (default quenzel.blob)\n";

// Splits the arguments into "-o VALUE" and the plain ones; false on any
// other option or a missing value.
bool scan(const Args& args, std::optional<std::string>& output, std::vector<std::string>& plain,
          std::string& why, bool* werror = nullptr, bool* minify = nullptr) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (werror != nullptr && args[i] == "--werror") {
      *werror = true;
    } else if (minify != nullptr && args[i] == "--minify") {
      *minify = true;
    } else if (args[i] == "-o") {
      if (i + 1 >= args.size()) return why = "-o needs a value", false;
      output = args[++i];
    } else if (is_option(args[i])) {
      return why = "unknown option " + args[i], false;
    } else {
      plain.push_back(args[i]);
    }
  }
  return true;
}

int run_pack(const Args& args, std::string& out) {
  std::optional<std::string> output;
  std::vector<std::string> plain;
  std::string why;
  source::PackOptions options;
  if (!scan(args, output, plain, why, &options.werror, &options.minify))
    return usage_error(kPackUsage, why);
  if (!output) return usage_error(kPackUsage, "missing -o BLOB");
  if (plain.size() != 1)
    return usage_error(kPackUsage, plain.empty() ? "missing SOURCE" : "more than one SOURCE");
  // The whole blob is built before anything is written.
  source::PackResult packed = source::pack_source(plain[0], options);
  for (const std::string& warning : packed.warnings) std::fprintf(stderr, "%s\n", warning.c_str());
  if (!packed.ok()) fatal(packed.error);
  // Neither the source nor a file it names is ever replaced by the blob.
  protect_input(plain[0]);
  for (const std::string& input : packed.inputs) protect_input(input);
  const std::vector<uint8_t>& blob = packed.blob;
  write_file(*output, blob);
  out += "packed " + std::to_string(blob.size()) + " bytes into " + *output + "\n";
  return 0;
}

// What a failed unpack wrote is taken away again (the folders it made stay).
void remove_unpacked(const std::string& dir, const source::UnpackedProject& project) {
  std::error_code ignored;
  for (const auto& entry : project.files) {
    std::filesystem::remove(std::filesystem::path(dir) / entry.first, ignored);
  }
  std::filesystem::remove(std::filesystem::path(dir) / kSourceName, ignored);
}

// Writes the source and its files under `dir`, creating folders as needed;
// links planted in `dir` are refused, never written through.
void write_unpacked(const std::string& dir, const source::UnpackedProject& project) {
  namespace fs = std::filesystem;
  std::error_code error;
  std::string error_text;
  fs::create_directories(dir, error);
  if (error) fatal("cannot create " + message_name(dir) + ": " + error.message());
  // Every target is checked before the first is written, so a refusal
  // leaves DIR as it was.
  for (const auto& [path, bytes] : project.files) {
    // The writer names its own files; refuse anything that would leave DIR.
    if (!source::is_contained_path(path)) fatal("refusing to write outside " + message_name(dir) + ": " + message_name(path));
    if (!source::no_links_below(dir, path, error_text)) fatal(error_text);
  }
  if (!source::no_links_below(dir, kSourceName, error_text)) fatal(error_text);
  for (const auto& [path, bytes] : project.files) {
    if (!source::write_contained_file(dir, path, bytes, error_text)) {
      remove_unpacked(dir, project);
      fatal(error_text);
    }
  }
  std::vector<uint8_t> text(project.source.begin(), project.source.end());
  if (!source::write_contained_file(dir, kSourceName, text, error_text)) {
    remove_unpacked(dir, project);
    fatal(error_text);
  }
}

// The source alone, replaced whole, within what pack reads.
void write_source_again(const std::string& dir, const source::UnpackedProject& project) {
  std::string error_text;
  if (project.source.size() > kMaxInputFileBytes) {
    remove_unpacked(dir, project);
    fatal("unpack: the project source would be " + std::to_string(project.source.size()) +
          " bytes, more than the limit of " + std::to_string(kMaxInputFileBytes));
  }
  std::vector<uint8_t> text(project.source.begin(), project.source.end());
  if (!source::write_contained_file(dir, kSourceName, text, error_text)) {
    remove_unpacked(dir, project);
    fatal(error_text);
  }
}

int run_unpack(const Args& args, std::string& out) {
  std::optional<std::string> output;
  std::vector<std::string> plain;
  std::string why;
  if (!scan(args, output, plain, why)) return usage_error(kUnpackUsage, why);
  if (!output) return usage_error(kUnpackUsage, "missing -o DIR");
  if (plain.size() > 1) return usage_error(kUnpackUsage, "more than one BLOB");
  std::optional<std::string> path;
  if (!plain.empty()) path = plain[0];
  std::optional<std::vector<uint8_t>> blob = load_blob(path);
  if (!blob) return usage_error(kUnpackUsage, "no project is embedded in this build; name a BLOB");
  source::UnpackedProject project = source::write_source(source::decode_blob(*blob));
  write_unpacked(*output, project);
  std::string written = (std::filesystem::path(*output) / kSourceName).string();
  source::SourceResult packed = source::parse_source_file(written);
  // What pack would warn of is what the blob holds: quiet lines keep it so,
  // and the source is written again with them. (A program the engine
  // refuses is pack's error first, whatever it warns of.)
  if (packed.ok() && source::program_fault_in_source(packed.content, packed.map, written).empty()) {
    std::string quiet = source::quiet_lines(source::source_warnings(packed.content, packed.map));
    if (!quiet.empty()) {
      project.source += quiet;
      write_source_again(*output, project);
      packed = source::parse_source_file(written);
    }
  }
  // Check the promise of unpack: packing what it wrote gives the blob back.
  if (!packed.ok() || source::encode_blob(packed.content) != *blob) {
    remove_unpacked(*output, project);
    fatal(packed.ok() ? "unpack: " + message_name(written) + " does not pack back into the same blob"
                      : packed.error);
  }
  out += "unpacked " + std::to_string(blob->size()) + " bytes into " + written + " and " +
         std::to_string(project.files.size()) + " files\n";
  return 0;
}

int run_extract(const Args& args, std::string& out) {
  std::optional<std::string> output;
  std::vector<std::string> plain;
  std::string why;
  if (!scan(args, output, plain, why)) return usage_error(kExtractUsage, why);
  if (!plain.empty()) return usage_error(kExtractUsage, "extract takes no FILE: " + plain[0]);
  std::optional<std::vector<uint8_t>> blob = load_blob(std::nullopt);
  if (!blob) return usage_error(kExtractUsage, "no project is embedded in this build");
  std::string target = output.value_or("quenzel.blob");
  write_file(target, *blob);
  out += "extracted " + std::to_string(blob->size()) + " bytes into " + target + "\n";
  return 0;
}

}  // namespace

const ToolCommand kPackCommand{"pack", kPackUsage, run_pack, kPackHelp.c_str()};
const ToolCommand kUnpackCommand{"unpack", kUnpackUsage, run_unpack, kUnpackHelp};
const ToolCommand kExtractCommand{"extract", kExtractUsage, run_extract, kExtractHelp};

}  // namespace qz::tool
