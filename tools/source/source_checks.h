// Checks of a parsed project source that need the whole of it, each naming
// the line the maker wrote: the op program's structure as the engine build
// will check it, and warnings for what is legal but almost always a mistake
// (a track read that no key sets, a variable nothing writes, ...).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/source/blob_content.h"
#include "tools/source/project_source.h"

namespace qz::source {

// Every kind of warning, once: the name "quiet" takes and what it warns of.
// The help, quiet's refusal and the tests are made from this list.
#define QZ_SOURCE_WARNINGS(X)                                                                    \
  X(UnsetTrack, "unset-track", "sync(T) or syncInt(T) of a track no key sets: it reads 0") \
  X(UnreadTrack, "unread-track", "keys on a track that no expression reads")                     \
  X(UnwrittenVariable, "unwritten-variable",                                                     \
    "a variable that no set op writes and the engine lacks")            \
  X(DuplicateFileId, "duplicate-file-id", "two files with one id: both names get the first")    \
  X(NotPng, "not-png", "a texture whose image is not a PNG: it shows nothing")                  \
  X(UnmadeFramebuffer, "unmade-framebuffer",                                                     \
    "a bind or framebuffer_texture of a slot nothing makes")            \
  X(ZeroDuration, "zero-duration", "a duration of 0: two cues at one time")                     \
  X(KeyOrder, "key-order", "a key written after a later key of the same track")                 \
  X(MixedKinds, "mixed-kinds", "an operator on kinds it has no result for: the op reads 0")     \
  X(TextureUnit, "texture-unit", "a texture unit past the 96 that every GL 4.3 driver has")     \
  X(MissingAttachment, "missing-attachment",                                                     \
    "a framebuffer_texture of an attachment its framebuffer lacks")                              \
  X(FramebufferFormat, "framebuffer-format",                                                     \
    "a format code that leaves the framebuffer incomplete")               \
  X(FramebufferSize, "framebuffer-size",                                                         \
    "a side of 0, past 65535, or from a variable 0 at start-up")        \
  X(DuplicateLabel, "duplicate-label", "a label defined twice: every call runs the later")      \
  X(DuplicateKey, "duplicate-key", "two keys of one track at one cue: the later replaces it")   \
  X(NonFiniteKey, "non-finite-key", "a key of inf or nan")                                      \
  X(MixedTrack, "mixed-track", "float and int keys on one track")                               \
  X(ShadowedFile, "shadowed-file", "a file whose id an expression's entry index shadows") \
  X(SlotReuse, "slot-reuse", "one slot made twice, or given a texture and a framebuffer")       \
  X(OwnTarget, "own-target", "a pass that samples the framebuffer it draws into")              \
  X(UnminifiedShader, "unminified-shader",                                                       \
    "with --minify: a shader the minifier cannot read, packed as written")

enum class WarningKind : uint8_t {
#define QZ_WARNING_ENUM(kind, name, summary) kind,
  QZ_SOURCE_WARNINGS(QZ_WARNING_ENUM)
#undef QZ_WARNING_ENUM
};

struct WarningKindInfo {
  WarningKind kind;
  const char* name;
  const char* summary;
};

// The list's rows, in its order, and one kind's name.
std::span<const WarningKindInfo> warning_kinds();
const char* warning_name(WarningKind kind);

// One warning: its line, its kind (the name "quiet" takes), the thing it is
// about (a track, variable or file name, a slot) and the text. A subject
// that is a slot or a symbol carries its number too, so that "quiet" finds
// it written as the statements write it ("007", "0x7", "%12").
struct SourceWarning {
  int line = 0;
  std::string kind;
  std::string subject;
  std::string text;
  std::optional<uint64_t> slot;
  std::optional<uint16_t> symbol;
};

// True when a "quiet" line of the source silences the warning `w`.
bool silenced(const SourceWarning& w, const SourceMap& map);

// True for the name of a kind of warning; the names, for a message.
bool is_warning_name(std::string_view name);
std::string warning_names();

// The first mistake of a source whose program is sound that would stop or
// crash the show (a slot past the last, an attachment that does not exist,
// an integer division by a constant 0, a framebuffer past the GL storage
// budget), as "FILE:LINE: what is wrong"; empty when there is none.
std::string constant_fault_in_source(const BlobContent& content, const SourceMap& map,
                                     const std::string& file);

// The first fault of the op program that the engine build would refuse, as
// "FILE:LINE: what is wrong" in the source's terms (labels by their names);
// empty for a sound program or a source whose op section is not decoded.
std::string program_fault_in_source(const BlobContent& content, const SourceMap& map,
                                    const std::string& file);

// The warnings of a parsed source in line order, without those its "quiet"
// declarations silence.
std::vector<SourceWarning> source_warnings(const BlobContent& content, const SourceMap& map);

// "FILE:LINE: warning: TEXT [KIND]".
std::string warning_line(const std::string& file, const SourceWarning& warning);

}  // namespace qz::source
