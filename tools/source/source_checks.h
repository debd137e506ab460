// Checks of a parsed project source that need the whole of it, each naming
// the line the maker wrote: the op program's structure as the engine build
// will check it, and warnings for what is legal but almost always a mistake
// (a track read that no key sets, a variable nothing writes, ...).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/source/blob_content.h"
#include "tools/source/project_source.h"

namespace qz::source {

// One warning: its line, its kind (the name "quiet" takes), the thing it is
// about (a track, variable or file name, a slot) and the text.
struct SourceWarning {
  int line = 0;
  std::string kind;
  std::string subject;
  std::string text;
};

// True for the name of a kind of warning; the names, for a message.
bool is_warning_name(std::string_view name);
std::string warning_names();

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
