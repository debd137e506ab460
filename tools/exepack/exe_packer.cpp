#include "tools/exepack/exe_packer.h"

#include <lzma.h>

#include <algorithm>
#include <cstring>

#include "tools/exepack/lzma_decode.h"
#include "tools/exepack/pe_format.h"

namespace qz::exepack {

namespace {

// In 64 bits: a 32-bit sum wraps for alignments near 2^32.
uint64_t align_up(uint64_t value, uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

unsigned props_of(const LzmaSettings& settings) {
  return QZ_LZMA_PROPS(settings.lc, settings.lp, settings.pb);
}

// The decoded bytes end at the image's last non-zero byte: the stub's
// allocation is zero-filled, so trailing zeros need no coding.
uint32_t decoded_size(const std::vector<uint8_t>& image) {
  size_t end = image.size();
  while (end > 0 && image[end - 1] == 0) --end;
  return uint32_t(end);
}

PackedHeader make_header(const PeFile& pe, const std::vector<uint8_t>& image,
                         const LzmaSettings& settings, size_t stream_size) {
  PackedHeader h{};
  h.packed_size = uint32_t(stream_size);
  h.image_base = pe.image_base;
  h.image_size = pe.image_size;
  h.decoded_size = decoded_size(image);
  h.entry = pe.entry;
  h.imports = pe.directory_rva[kImports];
  h.relocs = pe.directory_rva[kRelocations];
  h.relocs_size = pe.directory_size[kRelocations];
  h.tls = pe.directory_rva[kTls];
  h.pdata = pe.directory_size[kExceptions] ? pe.directory_rva[kExceptions] : 0;
  h.pdata_size = pe.directory_size[kExceptions];
  h.props = props_of(settings);
  h.checksum = qz_packed_checksum(&h, image.data());
  return h;
}

// Header fields of the show that the process takes from the exe Windows
// starts: the subsystem, its version and the main thread's stack and heap.
void copy_process_fields(const PeFile& image, std::vector<uint8_t>& exe, uint32_t opt) {
  const uint32_t from = image.optional_offset;
  auto copy = [&](uint32_t field, size_t size) {
    std::memcpy(&exe[opt + field], &image.bytes[from + field], size);
  };
  copy(QZ_OPT_SUBSYSTEM_VERSION, 4);
  copy(QZ_OPT_SUBSYSTEM, 2);
  copy(QZ_OPT_STACK_AND_HEAP, QZ_OPT_STACK_AND_HEAP_SIZE);
}

// Appends the payload as a new last section of the stub.
std::string append_section(const PeFile& stub, const std::vector<uint8_t>& payload,
                           std::vector<uint8_t>& exe) {
  if (stub.sections.empty()) return "the stub has no section";
  if (stub.sections.size() >= 0xFFFF) return "the stub's headers have no room for another section";
  exe = stub.bytes;
  uint32_t opt = stub.optional_offset, header = stub.table_end;
  const uint32_t first_raw = stub.sections[0].raw_offset;
  if (header + QZ_SECTION_HEADER_SIZE > stub.headers_size || header + QZ_SECTION_HEADER_SIZE > first_raw) {
    // Room for one more section header: the NT headers move up over the
    // DOS program (which only says that this is no DOS program).
    const uint32_t nt = opt - QZ_PE_OPTIONAL, moved = nt - QZ_PE_DOS_HEADER_SIZE;
    if (nt < QZ_PE_DOS_HEADER_SIZE || header - moved + QZ_SECTION_HEADER_SIZE > first_raw)
      return "the stub's headers have no room for another section";
    std::memmove(&exe[QZ_PE_DOS_HEADER_SIZE], &exe[nt], header - nt);
    std::memset(&exe[header - moved], 0, moved);
    write_u32(exe, QZ_PE_NT_OFFSET, QZ_PE_DOS_HEADER_SIZE);
    opt -= moved;
    header -= moved;
  }
  // The new section follows in memory all that the stub's image holds (its
  // sections and what else its size covers: its entry and tables stay
  // inside), and the file in the file.
  uint64_t end = stub.image_size;
  for (const Section& s : stub.sections) end = std::max<uint64_t>(end, uint64_t(s.rva) + s.virtual_size);
  const uint64_t rva = align_up(end, stub.section_alignment);
  const uint64_t raw = align_up(exe.size(), stub.file_alignment);
  const uint64_t raw_size = align_up(payload.size(), stub.file_alignment);
  const uint64_t image_size = align_up(rva + payload.size(), stub.section_alignment);
  if (image_size > QZ_PACKED_MAX_IMAGE || raw + raw_size > QZ_PACKED_MAX_IMAGE)
    return "the packed exe would be larger than the packer takes";
  exe.resize(raw, 0);
  exe.insert(exe.end(), payload.begin(), payload.end());
  exe.resize(raw + raw_size, 0);
  std::memcpy(&exe[header], ".packed\0", 8);
  write_u32(exe, header + QZ_SECTION_VIRTUAL_SIZE, uint32_t(payload.size()));
  write_u32(exe, header + QZ_SECTION_RVA, uint32_t(rva));
  write_u32(exe, header + QZ_SECTION_RAW_SIZE, uint32_t(raw_size));
  write_u32(exe, header + QZ_SECTION_RAW_OFFSET, uint32_t(raw));
  write_u32(exe, header + QZ_SECTION_FLAGS, 0x40000040);  // initialised data, readable
  const uint32_t nt = opt - QZ_PE_OPTIONAL;
  exe[nt + QZ_PE_SECTION_COUNT] = uint8_t(stub.sections.size() + 1);
  exe[nt + QZ_PE_SECTION_COUNT + 1] = uint8_t((stub.sections.size() + 1) >> 8);
  write_u32(exe, opt + QZ_OPT_INITIALISED_DATA,
            read_u32(exe, opt + QZ_OPT_INITIALISED_DATA) + uint32_t(raw_size));
  write_u32(exe, opt + QZ_OPT_IMAGE_SIZE, uint32_t(image_size));
  write_u32(exe, opt + QZ_OPT_CHECKSUM, 0);  // no checksum: an exe needs none
  return "";
}

// The encoder flushes a few bytes more than the decoder reads for a known
// size; the stream is cut to the shortest that still decodes.
void trim(const std::vector<uint8_t>& data, const LzmaSettings& settings, std::vector<uint8_t>& stream) {
  std::vector<uint16_t> probs(QZ_LZMA_PROB_COUNT(settings.lc + settings.lp));
  std::vector<uint8_t> out(data.size());
  const unsigned props = props_of(settings);
  while (!stream.empty() &&
         qz_lzma_decode(stream.data(), stream.size() - 1, out.data(), out.size(), props, probs.data()))
    stream.pop_back();
}

// A section header names its section in 8 bytes, padded with NULs.
bool is_section(const PeFile& pe, const Section& s, const char (&name)[9]) {
  return std::memcmp(&pe.bytes[s.header_offset], name, 8) == 0;
}

// The image without its unwind data: the sections of the function table and
// of the unwind codes it points to (as MinGW's linker names them) zeroed,
// which LZMA codes in a few bytes, and the headers' entry for the table
// cleared, so the stub registers none and the image names none.
PeFile without_unwind_data(const PeFile& image) {
  PeFile pe = image;
  for (const Section& s : pe.sections) {
    if (is_section(pe, s, ".pdata\0\0") || is_section(pe, s, ".xdata\0\0"))
      std::memset(pe.bytes.data() + s.raw_offset, 0, std::min(s.raw_size, s.virtual_size));
  }
  if (read_u32(pe.bytes, pe.optional_offset + QZ_OPT_DIRECTORY_COUNT) > kExceptions) {
    write_u32(pe.bytes, pe.optional_offset + QZ_OPT_DIRECTORIES + 8 * kExceptions, 0);
    write_u32(pe.bytes, pe.optional_offset + QZ_OPT_DIRECTORIES + 8 * kExceptions + 4, 0);
  }
  pe.directory_rva[kExceptions] = pe.directory_size[kExceptions] = 0;
  return pe;
}

// The image as the packer codes it: without its DOS program (the bytes
// between the DOS header and the PE headers), which only a DOS loader would
// run and which the stub never reads, and without its unwind data unless it
// is kept.
PeFile as_packed(const PeFile& linked, const LzmaSettings& settings) {
  PeFile pe = settings.unwind ? linked : without_unwind_data(linked);
  const uint32_t nt = read_u32(pe.bytes, QZ_PE_NT_OFFSET);
  if (nt > QZ_PE_DOS_HEADER_SIZE && nt <= pe.headers_size)
    std::memset(pe.bytes.data() + QZ_PE_DOS_HEADER_SIZE, 0, nt - QZ_PE_DOS_HEADER_SIZE);
  return pe;
}

}  // namespace

std::vector<uint8_t> packed_layout(const PeFile& image, const LzmaSettings& settings) {
  return lay_out(as_packed(image, settings));
}

std::string compress(const std::vector<uint8_t>& data, const LzmaSettings& settings,
                     std::vector<uint8_t>& stream) {
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, 9 | LZMA_PRESET_EXTREME)) return "liblzma lacks its presets";
  options.lc = settings.lc;
  options.lp = settings.lp;
  options.pb = settings.pb;
  options.nice_len = settings.nice_length;
  uint32_t dictionary = settings.dictionary ? settings.dictionary : uint32_t(data.size());
  options.dict_size = dictionary < LZMA_DICT_SIZE_MIN ? LZMA_DICT_SIZE_MIN : dictionary;
  // The size is known to the stub, so the stream needs no end marker.
  options.ext_flags = 0;
  options.ext_size_low = uint32_t(data.size());
  options.ext_size_high = uint32_t(uint64_t(data.size()) >> 32);
  lzma_filter filters[] = {{LZMA_FILTER_X86, nullptr},
                           {LZMA_FILTER_LZMA1EXT, &options},
                           {LZMA_VLI_UNKNOWN, nullptr}};
  stream.assign(data.size() + data.size() / 2 + 4096, 0);
  size_t written = 0;
  lzma_ret ret = lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), stream.data(),
                                        &written, stream.size());
  if (ret != LZMA_OK) return "liblzma cannot encode with these settings (error " + std::to_string(ret) + ")";
  stream.resize(written);
  return "";
}

std::string pack(const PeFile& linked, const PeFile& stub, const LzmaSettings& settings, Packed& out) {
  const PeFile image = as_packed(linked, settings);
  std::vector<uint8_t> laid_out = lay_out(image);
  std::string error = check_tables(image, laid_out);
  if (!error.empty()) return error;
  laid_out.resize(decoded_size(laid_out));
  std::vector<uint8_t> stream;
  if (!(error = compress(laid_out, settings, stream)).empty()) return error;
  trim(laid_out, settings, stream);
  laid_out.resize(image.image_size, 0);
  out.header = make_header(image, laid_out, settings, stream.size());
  out.stream_size = stream.size();
  std::vector<uint8_t> payload(sizeof out.header);
  std::memcpy(payload.data(), &out.header, sizeof out.header);
  payload.insert(payload.end(), stream.begin(), stream.end());
  if (!(error = append_section(stub, payload, out.exe)).empty()) return error;
  copy_process_fields(image, out.exe, read_u32(out.exe, QZ_PE_NT_OFFSET) + QZ_PE_OPTIONAL);
  return "";
}

std::string unpack(const std::vector<uint8_t>& packed_exe, uint64_t base, std::vector<uint8_t>& image) {
  PeFile pe;
  std::string error = parse_pe(packed_exe, pe);
  if (!error.empty()) return error;
  if (pe.sections.empty()) return "no payload section";
  const Section& last = pe.sections.back();
  if (last.raw_size < last.virtual_size) return "the payload section is cut short";
  // The stub reads its payload where the loader mapped it: aligned, whole.
  std::vector<uint64_t> payload((std::max<size_t>(last.virtual_size, sizeof(PackedHeader)) + 7) / 8);
  std::memcpy(payload.data(), &pe.bytes[last.raw_offset], last.virtual_size);
  const auto* header = reinterpret_cast<const PackedHeader*>(payload.data());
  size_t probs = qz_packed_prob_count(header, last.virtual_size);
  if (probs == 0) return "the packed image is corrupt";
  std::vector<uint16_t> scratch(probs);
  image.assign(header->image_size, 0);
  if (!qz_unpack_image(header, image.data(), scratch.data())) return "the packed image is corrupt";
  if (base != header->image_base) qz_relocate_image(header, image.data(), base);
  return "";
}

}  // namespace qz::exepack
