// A 64-bit Windows executable (PE32+) as the packer reads it: its headers,
// its sections and the image they make when laid out at their RVAs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qz::exepack {

enum Directory : unsigned {
  kImports = 1,
  kResources = 2,
  kExceptions = 3,
  kRelocations = 5,
  kTls = 9,
  kDirectoryCount = 16,
};

struct Section {
  uint32_t header_offset;  // of its 40-byte header in the file
  uint32_t rva;
  uint32_t virtual_size;
  uint32_t raw_offset;
  uint32_t raw_size;
};

struct PeFile {
  std::vector<uint8_t> bytes;
  uint32_t optional_offset = 0;  // file offset of the optional header
  uint32_t table_end = 0;        // file offset just past the section table
  uint64_t image_base = 0;
  uint32_t entry = 0;
  uint32_t image_size = 0;
  uint32_t headers_size = 0;
  uint32_t section_alignment = 0;
  uint32_t file_alignment = 0;
  uint32_t directory_rva[kDirectoryCount] = {};
  uint32_t directory_size[kDirectoryCount] = {};
  std::vector<Section> sections;
};

// Reads `bytes` as a PE32+ x86-64 executable; returns "" or what is wrong.
std::string parse_pe(std::vector<uint8_t> bytes, PeFile& pe);

// The image as the loader maps it: headers and each section's file data at
// their RVAs, zeros elsewhere, image_size bytes.
std::vector<uint8_t> lay_out(const PeFile& pe);

// Checks that the tables the stub follows (imports, relocations, TLS, unwind
// data) stay inside the laid-out image; returns "" or what is wrong.
std::string check_tables(const PeFile& pe, const std::vector<uint8_t>& image);

uint32_t read_u32(const std::vector<uint8_t>& bytes, size_t offset);
void write_u32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);

}  // namespace qz::exepack
