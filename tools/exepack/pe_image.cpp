/*
 * Turns the bytes of a 64-bit executable into a PeFile, builds from that the image as it stands in
 * memory, and checks the tables inside the image. parse_pe has to come first: it settles that
 * headers, sections and directory ranges lie within the file and the image, and lay_out copies
 * without testing them again. check_tables then needs both the PeFile and the laid-out image,
 * because tables are found by RVA, which indexes the image and not the file. Parsing and checking
 * stop at the first fault and return its text, or an empty string.
 */
#include "tools/exepack/pe_image.h"

#include <cstring>

namespace qz::exepack {

namespace {

// Equal to QZ_PACKED_MAX_IMAGE, above which the stub's header check refuses the image. It also
// keeps the sum of a checked RVA and size well within 32 bits.
constexpr uint32_t kMaxImage = 256u << 20;

// Subtracts instead of adding offset and size, since a sum near the top of 64 bits would wrap and
// pass. An empty range at exactly the limit fits.
bool fits(uint64_t offset, uint64_t size, uint64_t limit) {
  return offset <= limit && size <= limit - offset;
}

uint16_t read_u16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

uint64_t read_u64(const std::vector<uint8_t>& b, size_t at) {
  return read_u32(b, at) | uint64_t(read_u32(b, at + 4)) << 32;
}

// A NUL-terminated name that ends inside the image.
bool name_inside(const std::vector<uint8_t>& image, uint32_t rva) {
  if (rva == 0 || rva >= image.size()) return false;
  return std::memchr(image.data() + rva, 0, image.size() - rva) != nullptr;
}

// Walks the descriptors as the stub does, up to the first with no name; the directory's size plays
// no part.
std::string check_imports(const PeFile& pe, const std::vector<uint8_t>& image) {
  const uint32_t size = uint32_t(image.size());
  for (uint32_t at = pe.directory_rva[kImports];; at += 20) {
    if (!fits(at, 20, size)) return "the import table runs past the image";
    uint32_t lookup = read_u32(image, at), name = read_u32(image, at + 12);
    uint32_t slots = read_u32(image, at + 16);
    if (name == 0) return "";
    if (!name_inside(image, name)) return "an imported library's name lies outside the image";
    uint32_t wanted = lookup ? lookup : slots;
    for (uint32_t i = 0;; i += 8) {
      // The stub reads one list and writes the other, so both must fit. The sums are 64-bit
      // because a slots value near 0xFFFFFFFF would otherwise wrap to a low offset.
      if (!fits(uint64_t(wanted) + i, 8, size) || !fits(uint64_t(slots) + i, 8, size))
        return "an import list runs past the image";
      uint64_t entry = read_u64(image, wanted + i);
      if (entry == 0) break;
      // A set top bit means import by ordinal, with no name to check. Otherwise the entry is the
      // RVA of a 2-byte hint with the name after it. The size test comes before the cast, which
      // would turn 0x100000010 into 0x10.
      if (!(entry >> 63) && (entry > size - 2 || !name_inside(image, uint32_t(entry) + 2)))
        return "an imported function's name lies outside the image";
    }
  }
}

std::string check_relocations(const PeFile& pe, const std::vector<uint8_t>& image) {
  uint32_t at = pe.directory_rva[kRelocations], end = at + pe.directory_size[kRelocations];
  while (at + 8 <= end) {
    uint32_t page = read_u32(image, at), block = read_u32(image, at + 4);
    // A block size of 0 would keep the loop from ever advancing.
    if (block < 8 || block > end - at) return "a relocation block runs past its table";
    for (uint32_t i = 8; i + 2 <= block; i += 2) {
      uint16_t entry = read_u16(image, at + i);
      // For example, entry 0xA123 is type 10 at offset 0x123, so on page 0x2000 it patches the 8
      // bytes from 0x2123.
      unsigned type = entry >> 12, width = type == 10 ? 8 : type == 3 ? 4 : 0;
      if (type != 0 && width == 0) return "a relocation of a kind the stub does not apply";
      if (width && !fits(uint64_t(page) + (entry & 0xFFF), width, image.size()))
        return "a relocation lies outside the image";
    }
    at += block;
  }
  return "";
}

// The callbacks are addresses (not RVAs) at the linked base.
std::string check_tls(const PeFile& pe, const std::vector<uint8_t>& image) {
  uint32_t at = pe.directory_rva[kTls];
  if (!fits(at, 40, image.size())) return "the TLS directory lies outside the image";
  uint64_t list = read_u64(image, at + 24);
  if (list == 0) return "";
  // The subtraction wraps if list lies below the base, so the next line tests for that before
  // entry is used. With base 0x140000000, a list at 0x140003000 starts at image offset 0x3000.
  for (uint64_t entry = list - pe.image_base;; entry += 8) {
    if (list < pe.image_base || !fits(entry, 8, image.size())) return "a TLS callback lies outside the image";
    uint64_t callback = read_u64(image, size_t(entry));
    if (callback == 0) return "";
    if (callback < pe.image_base || callback - pe.image_base >= image.size())
      return "a TLS callback lies outside the image";
  }
}

}  // namespace

uint32_t read_u32(const std::vector<uint8_t>& b, size_t at) {
  // Each byte is widened before its shift, as a promoted int would push the top byte into the sign
  // bit.
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

void write_u32(std::vector<uint8_t>& b, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(value >> (8 * i));
}

// On an error pe may be partly filled, but its bytes stay empty: they are moved in only after the
// last check.
std::string parse_pe(std::vector<uint8_t> bytes, PeFile& pe) {
  pe = PeFile{};
  const size_t size = bytes.size();
  if (size < 64 || bytes[0] != 'M' || bytes[1] != 'Z') return "not a Windows executable";
  uint32_t nt = read_u32(bytes, 60);
  if (!fits(nt, 24, size) || std::memcmp(&bytes[nt], "PE\0\0", 4) != 0) return "not a Windows executable";
  if (read_u16(bytes, nt + 4) != 0x8664) return "not an x86-64 executable";
  unsigned count = read_u16(bytes, nt + 6), optional_size = read_u16(bytes, nt + 20);
  uint32_t opt = nt + 24;
  if (optional_size < 112 || !fits(opt, optional_size, size) || read_u16(bytes, opt) != 0x20B)
    return "not a PE32+ executable";
  pe.optional_offset = opt;
  pe.entry = read_u32(bytes, opt + 16);
  pe.image_base = read_u64(bytes, opt + 24);
  pe.section_alignment = read_u32(bytes, opt + 32);
  pe.file_alignment = read_u32(bytes, opt + 36);
  pe.image_size = read_u32(bytes, opt + 56);
  pe.headers_size = read_u32(bytes, opt + 60);
  unsigned directories = read_u32(bytes, opt + 108);
  // The count is limited first, so the product cannot wrap; all 16 directories need 240 bytes.
  // Directories the file leaves out stay zero, which reads as absent.
  if (directories > kDirectoryCount || optional_size < 112 + 8 * directories) return "a damaged optional header";
  for (unsigned d = 0; d < directories; ++d) {
    pe.directory_rva[d] = read_u32(bytes, opt + 112 + 8 * d);
    pe.directory_size[d] = read_u32(bytes, opt + 116 + 8 * d);
  }
  // headers_size is held to both the image and the file because lay_out copies that many bytes
  // from one to the other.
  if (pe.image_size > kMaxImage || pe.headers_size > pe.image_size || pe.headers_size > size)
    return "the image is larger than the packer takes";
  if (pe.file_alignment == 0 || pe.section_alignment == 0) return "a damaged optional header";
  uint32_t table = opt + optional_size;
  if (!fits(table, 40ull * count, size)) return "the section table runs past the file";
  pe.table_end = table + 40 * count;
  for (unsigned i = 0; i < count; ++i) {
    uint32_t h = table + 40 * i;
    // The offsets follow the order of Section's fields, not the file's, where each size comes
    // before its address.
    Section s{h, read_u32(bytes, h + 12), read_u32(bytes, h + 8), read_u32(bytes, h + 20), read_u32(bytes, h + 16)};
    if (!fits(s.rva, s.virtual_size, pe.image_size)) return "a section lies outside the image";
    if (!fits(s.raw_offset, s.raw_size, size)) return "a section's data runs past the file";
    pe.sections.push_back(s);
  }
  for (unsigned d = 0; d < kDirectoryCount; ++d)
    if (!fits(pe.directory_rva[d], pe.directory_size[d], pe.image_size)) return "a table lies outside the image";
  if (pe.entry >= pe.image_size) return "the entry point lies outside the image";
  pe.bytes = std::move(bytes);
  return "";
}

std::vector<uint8_t> lay_out(const PeFile& pe) {
  std::vector<uint8_t> image(pe.image_size, 0);
  std::memcpy(image.data(), pe.bytes.data(), pe.headers_size);
  for (const Section& s : pe.sections) {
    // File data may be padded past the virtual size, or end short of it. With raw size 0x200, a
    // virtual size of 0x123 copies 0x123 bytes, and one of 0x1000 leaves 0xE00 zeros.
    uint32_t n = s.raw_size < s.virtual_size ? s.raw_size : s.virtual_size;
    std::memcpy(image.data() + s.rva, pe.bytes.data() + s.raw_offset, n);
  }
  return image;
}

std::string check_tables(const PeFile& pe, const std::vector<uint8_t>& image) {
  if (pe.directory_size[kResources]) return "the image has resources, which the stub cannot keep";
  // The stub divides this size by the 12-byte entry to get its count, which would silently drop a
  // remainder.
  if (pe.directory_size[kExceptions] % 12) return "the function table is not whole entries";
  std::string error;
  if (pe.directory_rva[kImports] && !(error = check_imports(pe, image)).empty()) return error;
  if (pe.directory_rva[kRelocations] && !(error = check_relocations(pe, image)).empty()) return error;
  if (pe.directory_rva[kTls] && !(error = check_tls(pe, image)).empty()) return error;
  return "";
}

}  // namespace qz::exepack
