// Target: the project source parser behind pack with pack's checks of the
// whole source, and the writer behind unpack on what it packs. Files named by the source are looked for in a
// folder that holds none, so only the text itself is parsed.
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tools/source/blob_content.h"
#include "tools/source/pack_source.h"
#include "tools/source/project_source.h"
#include "tools/source/source_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  qz::fuzz::until_fatal([&] {
    qz::source::SourceResult parsed =
        qz::source::parse_source_text(text, "fuzz.qzp", "no-files-here");
    if (!parsed.ok()) return;
    (void)qz::source::pack_parsed(parsed, "fuzz.qzp");
    std::vector<uint8_t> blob = qz::source::encode_blob(parsed.content);
    qz::source::UnpackedProject unpacked = qz::source::write_source(qz::source::decode_blob(blob));
    (void)unpacked;
  });
  return 0;
}
