// Finding and replacing the blob section of a Windows or Linux engine. Every
// offset read from the file is checked against the file before it is used.
#include "tools/export/engine_image.h"

#include <cstring>

namespace qz::exporting {
namespace {

constexpr uint8_t kSectionMagic[4] = {'q', 'z', 'b', 'l'};
constexpr size_t kSectionHeader = 8;  // magic and size
constexpr size_t kSectionAlignment = 16;  // the section's size, as the link pads it

uint64_t read_le(std::span<const uint8_t> b, uint64_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + i];
  return v;
}

void write_le(std::vector<uint8_t>& b, uint64_t at, int bytes, uint64_t v) {
  for (int i = 0; i < bytes; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

bool fits(uint64_t offset, uint64_t size, uint64_t limit) {
  return offset <= limit && size <= limit - offset;
}

uint64_t align_up(uint64_t value, uint64_t alignment) {
  return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}

// The blob section at `offset`, `size` bytes: its magic, and a blob size
// that fits inside it.
bool is_blob_section(std::span<const uint8_t> b, uint64_t offset, uint64_t size) {
  if (!fits(offset, size, b.size()) || size < kSectionHeader) return false;
  if (std::memcmp(&b[offset], kSectionMagic, 4) != 0) return false;
  return read_le(b, offset + 4, 4) <= size - kSectionHeader;
}

// PE32+: the section named ".qzblob" must be the last in the table, in the
// image and in the file, with nothing after its data.
std::string read_pe(EngineImage& e) {
  std::span<const uint8_t> b = e.bytes;
  uint64_t nt = read_le(b, 60, 4);
  if (!fits(nt, 24, b.size()) || std::memcmp(&b[nt], "PE\0\0", 4) != 0)
    return "not a Windows executable";
  uint64_t count = read_le(b, nt + 6, 2), optional = read_le(b, nt + 20, 2);
  uint64_t table = nt + 24 + optional;
  if (count == 0 || !fits(table, 40 * count, b.size())) return "its section table runs past the file";
  uint64_t last = table + 40 * (count - 1);
  if (std::memcmp(&b[last], ".qzblob\0", 8) != 0)
    return "its last section is not the blob section: no engine of this build";
  uint64_t rva = read_le(b, last + 12, 4), raw_size = read_le(b, last + 16, 4);
  uint64_t raw = read_le(b, last + 20, 4), virtual_size = read_le(b, last + 8, 4);
  for (uint64_t h = table; h < last; h += 40)
    if (read_le(b, h + 12, 4) >= rva || read_le(b, h + 20, 4) >= raw)
      return "its blob section is not the last in the image";
  if (raw + raw_size != b.size() || !is_blob_section(b, raw, virtual_size))
    return "its blob section is damaged";
  // The headers that get the new sizes stay in front of what is replaced.
  if (last + 40 > raw) return "its headers lie inside its blob section";
  e.format = EngineFormat::Pe;
  e.section_offset = raw;
  e.section_size = virtual_size;
  e.header = size_t(last);
  return "";
}

// ELF64, x86-64: the loadable segment that comes last in the file holds the
// blob section alone.
std::string read_elf(EngineImage& e) {
  std::span<const uint8_t> b = e.bytes;
  if (b.size() < 64 || b[4] != 2 || b[5] != 1 || read_le(b, 18, 2) != 62)
    return "not a 64-bit x86 Linux executable";
  uint64_t phoff = read_le(b, 32, 8), entry_size = read_le(b, 54, 2), count = read_le(b, 56, 2);
  if (entry_size != 56 || !fits(phoff, 56 * count, b.size())) return "its program headers run past the file";
  uint64_t best = 0, best_offset = 0;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t h = phoff + 56 * i;
    if (read_le(b, h, 4) != 1) continue;  // PT_LOAD
    uint64_t offset = read_le(b, h + 8, 8);
    if (best == 0 || offset > best_offset) best = h, best_offset = offset;
  }
  if (best == 0) return "it has no loadable segment";
  uint64_t filesz = read_le(b, best + 32, 8), memsz = read_le(b, best + 40, 8);
  if (filesz != memsz || !is_blob_section(b, best_offset, filesz))
    return "its last segment is not the blob section: no engine of this build";
  if (phoff + 56 * count > best_offset) return "its headers lie inside its blob section";
  e.format = EngineFormat::Elf;
  e.section_offset = best_offset;
  e.section_size = filesz;
  e.header = size_t(best);
  return "";
}

}  // namespace

std::vector<uint8_t> blob_section(std::span<const uint8_t> blob) {
  size_t size = kSectionHeader + blob.size();
  std::vector<uint8_t> s((size + kSectionAlignment - 1) / kSectionAlignment * kSectionAlignment, 0);
  std::memcpy(s.data(), kSectionMagic, 4);
  write_le(s, 4, 4, blob.size());
  if (!blob.empty()) std::memcpy(s.data() + kSectionHeader, blob.data(), blob.size());
  return s;
}

std::string read_engine(std::vector<uint8_t> bytes, EngineImage& engine) {
  engine = EngineImage{};
  engine.bytes = std::move(bytes);
  const std::vector<uint8_t>& b = engine.bytes;
  if (b.size() >= 64 && b[0] == 'M' && b[1] == 'Z') return read_pe(engine);
  if (b.size() >= 4 && std::memcmp(b.data(), "\x7f" "ELF", 4) == 0) return read_elf(engine);
  return "not an executable";
}

std::span<const uint8_t> engine_blob(const EngineImage& engine) {
  uint64_t size = read_le(engine.bytes, engine.section_offset + 4, 4);
  return std::span<const uint8_t>(engine.bytes).subspan(engine.section_offset + kSectionHeader, size);
}

std::vector<uint8_t> with_blob(const EngineImage& engine, std::span<const uint8_t> blob) {
  std::vector<uint8_t> section = blob_section(blob);
  std::vector<uint8_t> out(engine.bytes.begin(), engine.bytes.begin() + engine.section_offset);
  out.insert(out.end(), section.begin(), section.end());
  const size_t h = engine.header;
  if (engine.format == EngineFormat::Elf) {
    write_le(out, h + 32, 8, section.size());  // p_filesz
    write_le(out, h + 40, 8, section.size());  // p_memsz
    // The section table lay past the segments, and went with them.
    write_le(out, 40, 8, 0);  // e_shoff
    write_le(out, 60, 2, 0);  // e_shnum
    write_le(out, 62, 2, 0);  // e_shstrndx
    return out;
  }
  // PE: the raw data padded to the file alignment, the sizes the loader and
  // the packer read set by the change (a change of 0 leaves every byte).
  uint64_t nt = read_le(out, 60, 4), opt = nt + 24;
  uint64_t file_alignment = read_le(out, opt + 36, 4);
  uint64_t section_alignment = read_le(out, opt + 32, 4);
  uint64_t old_raw = read_le(out, h + 16, 4);
  uint64_t new_raw = align_up(section.size(), file_alignment);
  out.resize(engine.section_offset + new_raw, 0);
  uint64_t rva = read_le(out, h + 12, 4);
  write_le(out, h + 8, 4, section.size());  // VirtualSize
  write_le(out, h + 16, 4, new_raw);        // SizeOfRawData
  uint64_t initialised = read_le(out, opt + 8, 4) + new_raw - old_raw;
  write_le(out, opt + 8, 4, initialised);   // SizeOfInitializedData
  // The section is the image's last, so the image ends with it.
  write_le(out, opt + 56, 4, align_up(rva + section.size(), section_alignment));  // SizeOfImage
  return out;
}

}  // namespace qz::exporting
