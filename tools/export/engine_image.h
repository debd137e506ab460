// The show's engine as an image whose project blob can be replaced: the
// linked program keeps its blob in a section of its own that the link
// places last (content/blob_section.cpp.in), so a new blob changes no
// address of code or data. Export writes a project's blob there:
//
//   the blob section:  "qzbl"  u32 size (little-endian)  the blob's bytes,
//                      zeros to a multiple of 16 bytes
//
// A Windows engine (PE32+) keeps its section table and has the section's
// sizes and the image's size set anew; a Linux engine (ELF64) is cut after
// its last loadable segment, which holds the section, and keeps no section
// table (the loader reads none).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qz::exporting {

enum class EngineFormat { Pe, Elf };

// The bytes of the blob section for `blob`.
std::vector<uint8_t> blob_section(std::span<const uint8_t> blob);

// Where an engine keeps its blob section, and the blob it holds now.
struct EngineImage {
  EngineFormat format = EngineFormat::Elf;
  std::vector<uint8_t> bytes;
  uint64_t section_offset = 0;  // file offset of the blob section
  uint64_t section_size = 0;    // its bytes as linked
  size_t header = 0;            // PE: the section's header; ELF: its program header
};

// Reads `bytes` as an engine; "" or what is wrong with it.
std::string read_engine(std::vector<uint8_t> bytes, EngineImage& engine);

// The blob the engine carries now.
std::span<const uint8_t> engine_blob(const EngineImage& engine);

// The engine with `blob` in place of its own. The same blob gives back the
// same bytes (a Windows engine; a Linux one loses what lies past its loaded
// segments).
std::vector<uint8_t> with_blob(const EngineImage& engine, std::span<const uint8_t> blob);

}  // namespace qz::exporting
