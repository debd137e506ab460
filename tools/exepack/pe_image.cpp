#include "tools/exepack/pe_image.h"

#include <cstring>
#include <iterator>
#include <map>

#include "tools/exepack/pe_format.h"

namespace qz::exepack {

namespace {

// The largest FileAlignment the format allows.
constexpr uint32_t kMaxFileAlignment = 64u << 10;

// Subtracts instead of adding offset and size, since a sum near the top of 64 bits would wrap and
// pass. An empty range at exactly the limit fits.
bool fits(uint64_t offset, uint64_t size, uint64_t limit) {
  return offset <= limit && size <= limit - offset;
}

// A power of two, as the loader takes for both alignments.
bool is_alignment(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

uint16_t read_u16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

uint64_t read_u64(const std::vector<uint8_t>& b, size_t at) {
  return read_u32(b, at) | uint64_t(read_u32(b, at + 4)) << 32;
}

// Where a NUL-terminated name that starts inside the image must start: at
// or before the image's last zero byte, found once for every name.
struct NameBound {
  explicit NameBound(const std::vector<uint8_t>& image) {
    size_t end = image.size();
    while (end > 0 && image[end - 1] != 0) --end;
    any_zero = end > 0;
    last_zero = any_zero ? end - 1 : 0;
  }
  // A name at `rva` ends inside the image.
  bool inside(uint64_t rva) const { return rva != 0 && any_zero && rva <= last_zero; }
  size_t last_zero = 0;
  bool any_zero = false;
};

// The lookup lists the descriptors name, each walked once: descriptors may
// share one list or start inside another's (200,000 of them over one list
// of 200,000 entries once took minutes), so every entry checked joins a
// stretch whose terminating zero is known. Entries 8 bytes apart continue
// one another, so the stretches of one residue modulo 8 never overlap.
class ImportLists {
 public:
  ImportLists(const std::vector<uint8_t>& image, const NameBound& names) : image_(image), names_(names) {}

  // Checks the list at `wanted` whose address slots start at `slots`, as the
  // stub walks them together; "" or what is wrong.
  std::string check(uint32_t wanted, uint32_t slots) {
    const uint64_t size = image_.size();
    std::map<uint64_t, uint64_t>& known = stretches_[wanted % 8];
    uint64_t at = wanted;
    while (true) {
      if (uint64_t end = end_of_known(known, at)) {
        // The rest was checked: only the slots still have to hold it.
        if (!fits(uint64_t(slots) + (end - wanted), 8, size)) return kPast;
        remember(known, wanted, end);
        return "";
      }
      if (!fits(at, 8, size) || !fits(uint64_t(slots) + (at - wanted), 8, size)) return kPast;
      uint64_t entry = read_u64(image_, size_t(at));
      if (entry == 0) {
        remember(known, wanted, at);
        return "";
      }
      if (!(entry >> 63) && (entry > size - 2 || !names_.inside(entry + 2)))
        return "an imported function's name lies outside the image";
      at += 8;
    }
  }

 private:
  static constexpr const char* kPast = "an import list runs past the image";

  // The terminating zero's offset when `at` lies in a checked stretch, else 0
  // (no list ends at offset 0: the headers are there).
  static uint64_t end_of_known(const std::map<uint64_t, uint64_t>& known, uint64_t at) {
    auto next = known.upper_bound(at);
    if (next == known.begin()) return 0;
    --next;
    return at <= next->second ? next->second : 0;
  }

  // Records [from, end]; a stretch that the new one ran into is taken in.
  static void remember(std::map<uint64_t, uint64_t>& known, uint64_t from, uint64_t end) {
    auto inside = known.lower_bound(from);
    while (inside != known.end() && inside->first <= end) inside = known.erase(inside);
    auto before = known.upper_bound(from);
    if (before != known.begin() && std::prev(before)->second >= from) return;
    known[from] = end;
  }

  const std::vector<uint8_t>& image_;
  const NameBound& names_;
  std::map<uint64_t, uint64_t> stretches_[8];  // first entry -> its terminating zero
};

std::string check_imports(const PeFile& pe, const std::vector<uint8_t>& image) {
  const uint32_t size = uint32_t(image.size());
  const NameBound names(image);
  ImportLists lists(image, names);
  for (uint64_t at = pe.directory_rva[kImports];; at += QZ_IMPORT_DESCRIPTOR_SIZE) {
    if (!fits(at, QZ_IMPORT_DESCRIPTOR_SIZE, size)) return "the import table runs past the image";
    uint32_t lookup = read_u32(image, size_t(at + QZ_IMPORT_LOOKUP));
    uint32_t name = read_u32(image, size_t(at + QZ_IMPORT_NAME));
    uint32_t slots = read_u32(image, size_t(at + QZ_IMPORT_SLOTS));
    if (name == 0) return "";
    if (!names.inside(name)) return "an imported library's name lies outside the image";
    if (std::string error = lists.check(lookup ? lookup : slots, slots); !error.empty()) return error;
  }
}

std::string check_relocations(const PeFile& pe, const std::vector<uint8_t>& image) {
  // parse_pe found the table inside the image.
  uint32_t at = pe.directory_rva[kRelocations], end = at + pe.directory_size[kRelocations];
  while (at + 8 <= end) {
    uint32_t page = read_u32(image, at), block = read_u32(image, at + 4);
    if (block < 8 || block > end - at) return "a relocation block runs past its table";
    // The stub reads an entry wherever one starts inside the block.
    if (block % 2) return "a relocation block is not whole entries";
    for (uint32_t i = 8; i + 2 <= block; i += 2) {
      uint16_t entry = read_u16(image, at + i);
      unsigned type = QZ_RELOC_TYPE(entry);
      unsigned width = type == QZ_RELOC_DIR64 ? 8 : type == QZ_RELOC_HIGHLOW ? 4 : 0;
      if (type != QZ_RELOC_PADDING && width == 0) return "a relocation of a kind the stub does not apply";
      if (width && !fits(uint64_t(page) + QZ_RELOC_OFFSET(entry), width, image.size()))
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

std::string parse_pe(std::vector<uint8_t> bytes, PeFile& pe) {
  pe = PeFile{};
  const size_t size = bytes.size();
  if (size < QZ_PE_DOS_HEADER_SIZE || bytes[0] != 'M' || bytes[1] != 'Z') return "not a Windows executable";
  uint32_t nt = read_u32(bytes, QZ_PE_NT_OFFSET);
  if (!fits(nt, QZ_PE_OPTIONAL, size) || std::memcmp(&bytes[nt], "PE\0\0", 4) != 0)
    return "not a Windows executable";
  if (read_u16(bytes, nt + QZ_PE_MACHINE) != QZ_PE_MACHINE_X64) return "not an x86-64 executable";
  unsigned count = read_u16(bytes, nt + QZ_PE_SECTION_COUNT);
  unsigned optional_size = read_u16(bytes, nt + QZ_PE_OPTIONAL_SIZE);
  uint32_t opt = nt + QZ_PE_OPTIONAL;
  if (optional_size < QZ_OPT_DIRECTORIES || !fits(opt, optional_size, size) ||
      read_u16(bytes, opt) != QZ_PE_MAGIC_PE32PLUS)
    return "not a PE32+ executable";
  pe.optional_offset = opt;
  pe.entry = read_u32(bytes, opt + QZ_OPT_ENTRY);
  pe.image_base = read_u64(bytes, opt + QZ_OPT_IMAGE_BASE);
  pe.section_alignment = read_u32(bytes, opt + QZ_OPT_SECTION_ALIGNMENT);
  pe.file_alignment = read_u32(bytes, opt + QZ_OPT_FILE_ALIGNMENT);
  pe.image_size = read_u32(bytes, opt + QZ_OPT_IMAGE_SIZE);
  pe.headers_size = read_u32(bytes, opt + QZ_OPT_HEADERS_SIZE);
  unsigned directories = read_u32(bytes, opt + QZ_OPT_DIRECTORY_COUNT);
  if (directories > kDirectoryCount || optional_size < QZ_OPT_DIRECTORIES + 8 * directories)
    return "a damaged optional header";
  for (unsigned d = 0; d < directories; ++d) {
    pe.directory_rva[d] = read_u32(bytes, opt + QZ_OPT_DIRECTORIES + 8 * d);
    pe.directory_size[d] = read_u32(bytes, opt + QZ_OPT_DIRECTORIES + 8 * d + 4);
  }
  if (pe.image_size > QZ_PACKED_MAX_IMAGE || pe.headers_size > pe.image_size || pe.headers_size > size)
    return "the image is larger than the packer takes";
  // Both alignments are powers of two; a file's is at most 64 KiB (the
  // format's own bound), a section's at most the largest image.
  if (!is_alignment(pe.file_alignment) || pe.file_alignment > kMaxFileAlignment ||
      !is_alignment(pe.section_alignment) || pe.section_alignment > QZ_PACKED_MAX_IMAGE)
    return "a damaged optional header";
  uint32_t table = opt + optional_size;
  if (!fits(table, uint64_t(QZ_SECTION_HEADER_SIZE) * count, size)) return "the section table runs past the file";
  pe.table_end = table + QZ_SECTION_HEADER_SIZE * count;
  for (unsigned i = 0; i < count; ++i) {
    uint32_t h = table + QZ_SECTION_HEADER_SIZE * i;
    Section s{h, read_u32(bytes, h + QZ_SECTION_RVA), read_u32(bytes, h + QZ_SECTION_VIRTUAL_SIZE),
              read_u32(bytes, h + QZ_SECTION_RAW_OFFSET), read_u32(bytes, h + QZ_SECTION_RAW_SIZE)};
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
