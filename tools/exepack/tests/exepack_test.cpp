// The packed show's pieces on this machine: the small LZMA decoder against
// the SDK's, the x86 filter against liblzma's, and the packer's output
// unpacked as the stub unpacks it, at the linked base and elsewhere, whole and
// damaged. QZ_EXEPACK_IMAGE may name a linked Windows exe (the show's) whose
// sections join the corpus and which is packed too.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/exepack/exe_packer.h"
#include "tools/exepack/lzma_decode.h"
#include "tools/exepack/pe_format.h"
#include "tools/exepack/x86_filter.h"
#include "tools/exepack/tests/sdk_lzma_decode.h"
#include "tools/tests/run_tool.h"

namespace qz::exepack {
namespace {

using Bytes = std::vector<uint8_t>;

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fixed sequence of pseudo-random bytes.
struct Random {
  uint64_t state;
  uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(state >> 33);
  }
  Bytes bytes(size_t n) {
    Bytes b(n);
    for (uint8_t& x : b) x = uint8_t(next());
    return b;
  }
};

struct Sample {
  std::string name;
  Bytes data;
};

std::vector<Sample> corpus() {
  std::vector<Sample> samples;
  samples.push_back({"one byte", {0x42}});
  samples.push_back({"zeros", Bytes(70000, 0)});
  samples.push_back({"all E8 (every byte a call opcode)", Bytes(5000, 0xE8)});
  Bytes calls;
  for (uint32_t i = 0; i < 4000; ++i) {
    uint32_t target = 0x1000 + (i * 37) % 900 - i * 5;
    calls.insert(calls.end(), {0xE8, uint8_t(target), uint8_t(target >> 8), uint8_t(target >> 16),
                               uint8_t(target >> 24), 0x90, uint8_t(i)});
  }
  samples.push_back({"near calls", calls});
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i * 7 % 101) + " of the show\n";
  samples.push_back({"text", Bytes(text.begin(), text.end())});
  samples.push_back({"random", Random{7}.bytes(30000)});
  Bytes period;
  for (int i = 0; i < 50000; ++i) period.push_back(uint8_t(i % 3 * 80 + (i / 1000)));
  samples.push_back({"period 3", period});
  Bytes blob = read_file(QZ_EXEPACK_BLOB);
  if (!blob.empty()) samples.push_back({"the show's blob", blob});
  // The x86-64 code of this very test program.
  Bytes self = read_file("/proc/self/exe");
  if (self.size() > 200000) self.resize(200000);
  samples.push_back({"this program's code", self});
  if (const char* exe = std::getenv("QZ_EXEPACK_IMAGE")) {
    PeFile pe;
    EXPECT_EQ(parse_pe(read_file(exe), pe), "") << exe;
    Bytes image = lay_out(pe);
    for (const Section& s : pe.sections) {
      Bytes section(image.begin() + s.rva, image.begin() + s.rva + s.virtual_size);
      samples.push_back({std::string(exe) + " section at " + std::to_string(s.rva), section});
    }
  }
  return samples;
}

// Decodes into buffers of exactly the sizes given, so the sanitizers see any
// access outside them.
bool ours(const Bytes& stream, size_t size, unsigned props, Bytes& out) {
  auto src = std::make_unique<uint8_t[]>(stream.size());
  if (!stream.empty()) std::memcpy(src.get(), stream.data(), stream.size());
  auto dst = std::make_unique<uint8_t[]>(size);
  std::vector<uint16_t> probs(QZ_LZMA_PROB_COUNT(QZ_LZMA_PROPS_LC(props) + QZ_LZMA_PROPS_LP(props)));
  bool ok = qz_lzma_decode(src.get(), stream.size(), dst.get(), size, props, probs.data());
  out.assign(dst.get(), dst.get() + size);
  return ok;
}

bool sdk(const Bytes& stream, size_t size, unsigned props, Bytes& out) {
  out.assign(size, 0);
  return sdk_lzma_decode(stream.data(), stream.size(), out.data(), size, props);
}

unsigned props_of(const LzmaSettings& s) { return QZ_LZMA_PROPS(s.lc, s.lp, s.pb); }

const LzmaSettings kSettings[] = {{1, 0, 0}, {3, 0, 1}, {0, 2, 0}, {4, 0, 2}, {0, 0, 4}};

TEST(LzmaDecoder, DecodesTheCorpusAsTheSdkDoesAndUndoesTheX86Filter) {
  for (const Sample& sample : corpus()) {
    for (const LzmaSettings& settings : kSettings) {
      SCOPED_TRACE(sample.name + ", lc " + std::to_string(settings.lc) + " lp " +
                   std::to_string(settings.lp) + " pb " + std::to_string(settings.pb));
      Bytes stream, mine, theirs;
      ASSERT_EQ(compress(sample.data, settings, stream), "");
      ASSERT_TRUE(sdk(stream, sample.data.size(), props_of(settings), theirs));
      ASSERT_TRUE(ours(stream, sample.data.size(), props_of(settings), mine));
      ASSERT_EQ(mine, theirs);
      qz_x86_unfilter(mine.data(), mine.size());
      ASSERT_EQ(mine, sample.data);
    }
  }
}

// A damaged stream is accepted or refused alike by both decoders, and what
// both accept decodes to the same bytes.
void expect_same_verdict(const Bytes& stream, size_t size, unsigned props, const std::string& what) {
  Bytes mine, theirs;
  bool accepted = sdk(stream, size, props, theirs);
  ASSERT_EQ(ours(stream, size, props, mine), accepted) << what;
  if (accepted) {
    ASSERT_EQ(mine, theirs) << what;
  }
}

TEST(LzmaDecoder, TreatsDamagedAndShortStreamsAsTheSdkDoes) {
  std::vector<Sample> samples = corpus();
  Random random{11};
  for (const Sample& sample : {samples[3], samples[4], samples.back()}) {
    Bytes stream;
    LzmaSettings settings{3, 0, 1};
    ASSERT_EQ(compress(sample.data, settings, stream), "");
    const size_t size = sample.data.size();
    const unsigned props = props_of(settings);
    for (int i = 0; i < 150; ++i) {
      Bytes flipped = stream;
      size_t at = random.next() % flipped.size();
      flipped[at] ^= uint8_t(1u << (random.next() % 8));
      expect_same_verdict(flipped, size, props, sample.name + ": bit flipped at " + std::to_string(at));
    }
    for (size_t cut : {size_t(0), size_t(1), size_t(4), size_t(5), size_t(6), stream.size() / 2,
                       stream.size() - 2, stream.size() - 1}) {
      Bytes shorter(stream.begin(), stream.begin() + cut);
      expect_same_verdict(shorter, size, props, sample.name + ": cut to " + std::to_string(cut));
    }
    // More output asked for than was packed: the stream runs out.
    expect_same_verdict(stream, size + 100, props, sample.name + ": asked for more");
  }
}

TEST(LzmaDecoder, TreatsRandomInputAsTheSdkDoes) {
  Random random{3};
  for (int i = 0; i < 400; ++i) {
    Bytes stream = random.bytes(5 + random.next() % 3000);
    if (i % 2) stream[0] = 0;  // past the first check, into the symbols
    size_t size = 1 + random.next() % 6000;
    unsigned props = random.next() % 225;
    // lc + lp as liblzma's limit, else lc 3 lp 0 pb 2.
    if (QZ_LZMA_PROPS_LC(props) + QZ_LZMA_PROPS_LP(props) > 4) props = QZ_LZMA_PROPS(3, 0, 2);
    expect_same_verdict(stream, size, props, "random stream " + std::to_string(i));
  }
  Bytes tiny{0, 0, 0, 0, 0};
  expect_same_verdict(tiny, 1, 3, "five zero bytes");
  expect_same_verdict(Bytes{1, 0, 0, 0, 0, 0}, 1, 3, "a first byte other than 0");
}

TEST(LzmaDecoder, RefusesPropertiesOutOfRange) {
  Bytes out(4), stream{0, 0, 0, 0, 0, 0};
  std::vector<uint16_t> probs(QZ_LZMA_PROB_COUNT(12));
  EXPECT_FALSE(qz_lzma_decode(stream.data(), stream.size(), out.data(), out.size(), QZ_LZMA_PROPS_END,
                              probs.data()));
}

// ---- A small Windows executable for the packer ----

struct TestSection {
  uint32_t rva;
  Bytes data;
  uint32_t virtual_size;
};

constexpr uint64_t kBase = 0x140000000ull;

void put16(Bytes& b, size_t at, unsigned v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void put32(Bytes& b, size_t at, uint32_t v) { write_u32(b, at, v); }
void put64(Bytes& b, size_t at, uint64_t v) {
  put32(b, at, uint32_t(v));
  put32(b, at + 4, uint32_t(v >> 32));
}

// Where make_pe puts the NT headers and the optional header.
constexpr size_t kNt = 0x80;
constexpr size_t kOpt = kNt + QZ_PE_OPTIONAL;
constexpr size_t kOptionalSize = 240;

// DOS header, a 64-byte DOS program, PE headers, sections at 512-byte file
// alignment and 4 KB section alignment. `directories` are RVA and size pairs.
Bytes make_pe(const std::vector<TestSection>& sections, uint32_t entry,
              const std::vector<std::pair<unsigned, std::pair<uint32_t, uint32_t>>>& directories) {
  Bytes b(0x200, 0);
  b[0] = 'M', b[1] = 'Z';
  put32(b, QZ_PE_NT_OFFSET, kNt);
  std::memcpy(&b[kNt], "PE\0\0", 4);
  b[kNt + QZ_PE_MACHINE] = 0x64, b[kNt + QZ_PE_MACHINE + 1] = 0x86;
  b[kNt + QZ_PE_SECTION_COUNT] = uint8_t(sections.size());
  b[kNt + QZ_PE_OPTIONAL_SIZE] = kOptionalSize;
  b[kNt + 22] = 0x22;    // characteristics: executable, large address aware
  const size_t opt = kOpt;
  b[opt] = 0x0B, b[opt + 1] = 0x02;
  put32(b, opt + QZ_OPT_ENTRY, entry);
  put64(b, opt + QZ_OPT_IMAGE_BASE, kBase);
  put32(b, opt + QZ_OPT_SECTION_ALIGNMENT, 0x1000);
  put32(b, opt + QZ_OPT_FILE_ALIGNMENT, 0x200);
  b[opt + QZ_OPT_SUBSYSTEM_VERSION] = 6;  // subsystem version 6.0
  uint32_t end = 0x1000;
  for (const TestSection& s : sections) end = std::max(end, (s.rva + s.virtual_size + 0xFFF) & ~0xFFFu);
  put32(b, opt + QZ_OPT_IMAGE_SIZE, end);
  put32(b, opt + QZ_OPT_HEADERS_SIZE, 0x200);
  b[opt + QZ_OPT_SUBSYSTEM] = 3;          // console
  put64(b, opt + QZ_OPT_STACK_AND_HEAP, 0x300000);  // stack reserve
  put32(b, opt + QZ_OPT_DIRECTORY_COUNT, 16);
  for (const auto& [index, range] : directories) {
    put32(b, opt + QZ_OPT_DIRECTORIES + 8 * index, range.first);
    put32(b, opt + QZ_OPT_DIRECTORIES + 8 * index + 4, range.second);
  }
  size_t header = opt + kOptionalSize;
  for (const TestSection& s : sections) {
    uint32_t raw = uint32_t(b.size()), raw_size = uint32_t((s.data.size() + 0x1FF) & ~0x1FFu);
    std::memcpy(&b[header], ".sect", 5);
    put32(b, header + QZ_SECTION_VIRTUAL_SIZE, s.virtual_size);
    put32(b, header + QZ_SECTION_RVA, s.rva);
    put32(b, header + QZ_SECTION_RAW_SIZE, raw_size);
    put32(b, header + QZ_SECTION_RAW_OFFSET, raw);
    b.insert(b.end(), s.data.begin(), s.data.end());
    b.resize(raw + raw_size, 0);
    header += QZ_SECTION_HEADER_SIZE;
  }
  return b;
}

// An image with code, pointers that need relocating, an import of one
// function by name and one by ordinal, and a TLS callback.
struct ShowLike {
  Bytes exe;
  uint32_t pointer_rva = 0x2000, pointer32_rva = 0x2010;
};

ShowLike make_show_like() {
  ShowLike s;
  Bytes code = Random{5}.bytes(3000);
  for (size_t i = 0; i + 5 < code.size(); i += 40) code[i] = 0xE8;
  Bytes data(0x400, 0);
  put64(data, 0x000, kBase + 0x1010);  // a pointer to code
  put32(data, 0x010, uint32_t(kBase) + 0x1020);
  // Imports at 0x2100: one descriptor, then the end.
  put32(data, 0x100, 0x2200);          // lookup list
  put32(data, 0x10C, 0x2300);          // library name
  put32(data, 0x110, 0x2240);          // address slots
  put64(data, 0x200, 0x2310);          // by name
  put64(data, 0x208, 0x8000000000000007ull);  // by ordinal 7
  put64(data, 0x240, 0x2310);
  put64(data, 0x248, 0x8000000000000007ull);
  std::memcpy(&data[0x300], "KERNEL32.dll", 13);
  std::memcpy(&data[0x312], "Sleep", 6);
  // TLS directory at 0x2380: callbacks listed at 0x23C0.
  put64(data, 0x398, kBase + 0x23C0);
  put64(data, 0x3C0, kBase + 0x1030);
  Bytes relocs(12, 0);
  put32(relocs, 0, 0x2000);
  put32(relocs, 4, 12);
  put16(relocs, 8, QZ_RELOC_DIR64 << 12 | 0x000);
  put16(relocs, 10, QZ_RELOC_HIGHLOW << 12 | 0x010);
  // The TLS directory's callback list address must move too.
  Bytes more(12, 0);
  put32(more, 0, 0x2000);
  put32(more, 4, 12);
  put16(more, 8, QZ_RELOC_DIR64 << 12 | 0x398);
  put16(more, 10, QZ_RELOC_DIR64 << 12 | 0x3C0);
  relocs.insert(relocs.end(), more.begin(), more.end());
  s.exe = make_pe({{0x1000, code, 0x1000}, {0x2000, data, 0x800}, {0x3000, relocs, 24}, {0x4000, {}, 0x3000}},
                  0x1000, {{kImports, {0x2100, 40}}, {kRelocations, {0x3000, 24}}, {kTls, {0x2380, 40}}});
  return s;
}

PeFile parsed(const Bytes& exe) {
  PeFile pe;
  EXPECT_EQ(parse_pe(exe, pe), "");
  return pe;
}

Bytes stub_exe() { return make_pe({{0x1000, Bytes(700, 0xC3), 700}}, 0x1000, {}); }

TEST(Packer, UnpacksToTheImageAtItsBase) {
  ShowLike show = make_show_like();
  Packed packed;
  ASSERT_EQ(pack(parsed(show.exe), parsed(stub_exe()), LzmaSettings{}, packed), "");
  Bytes image;
  ASSERT_EQ(unpack(packed.exe, kBase, image), "");
  EXPECT_EQ(image, lay_out(parsed(show.exe)));
  // The exe is the stub with one more section; the process takes the show's
  // subsystem and stack from it.
  PeFile out = parsed(packed.exe);
  ASSERT_EQ(out.sections.size(), 2u);
  EXPECT_EQ(std::memcmp(&packed.exe[out.sections[1].header_offset], ".packed", 8), 0);
  EXPECT_EQ(packed.exe[out.optional_offset + QZ_OPT_SUBSYSTEM], 3);
  EXPECT_EQ(packed.exe[out.optional_offset + QZ_OPT_SUBSYSTEM_VERSION], 6);
  EXPECT_EQ(read_u32(packed.exe, out.optional_offset + QZ_OPT_STACK_AND_HEAP), 0x300000u);
  EXPECT_EQ(out.entry, 0x1000u);
  EXPECT_EQ(packed.header.image_size, 0x7000u);
  EXPECT_LT(packed.header.decoded_size, 0x4000u) << "trailing zeros are not coded";
}

// A stub whose section table fills its headers: the PE headers move over
// the DOS program to make room for the payload's section header.
TEST(Packer, MakesRoomForThePayloadsSectionHeader) {
  Bytes full = make_pe({{0x1000, Bytes(64, 0xC3), 64}, {0x2000, Bytes(64, 1), 64}, {0x3000, Bytes(64, 2), 64}},
                       0x1000, {});
  Packed packed;
  ASSERT_EQ(pack(parsed(make_show_like().exe), parsed(full), LzmaSettings{}, packed), "");
  EXPECT_EQ(read_u32(packed.exe, QZ_PE_NT_OFFSET), QZ_PE_DOS_HEADER_SIZE);
  PeFile out = parsed(packed.exe);
  ASSERT_EQ(out.sections.size(), 4u);
  EXPECT_EQ(out.sections[0].raw_offset, 0x200u) << "the sections' data stays where it was";
  Bytes image;
  ASSERT_EQ(unpack(packed.exe, kBase, image), "");
  EXPECT_EQ(image, lay_out(parsed(make_show_like().exe)));
}

TEST(Packer, RelocatesTheImageForAnotherBase) {
  ShowLike show = make_show_like();
  Packed packed;
  ASSERT_EQ(pack(parsed(show.exe), parsed(stub_exe()), LzmaSettings{}, packed), "");
  const uint64_t base = 0x7FF612340000ull, delta = base - kBase;
  Bytes image, expected = lay_out(parsed(show.exe));
  ASSERT_EQ(unpack(packed.exe, base, image), "");
  put64(expected, 0x2000, kBase + 0x1010 + delta);
  put32(expected, 0x2010, uint32_t(kBase + 0x1020 + delta));
  put64(expected, 0x2398, kBase + 0x23C0 + delta);
  put64(expected, 0x23C0, kBase + 0x1030 + delta);
  EXPECT_EQ(image, expected);
}

// An address at an odd byte is relocated where it lies (the stub once
// stored through a misaligned pointer there, which C leaves undefined).
TEST(Packer, RelocatesAnAddressAtAnyByte) {
  ShowLike show = make_show_like();
  const uint32_t data = parsed(show.exe).sections[1].raw_offset;
  const uint32_t relocs = parsed(show.exe).sections[2].raw_offset;
  put64(show.exe, data + 0x21, kBase + 0x1040);
  put16(show.exe, relocs + 10, QZ_RELOC_DIR64 << 12 | 0x021);  // in place of the 32-bit one
  Packed packed;
  ASSERT_EQ(pack(parsed(show.exe), parsed(stub_exe()), LzmaSettings{}, packed), "");
  const uint64_t base = 0x7FF612340000ull, delta = base - kBase;
  Bytes image, expected = lay_out(parsed(show.exe));
  ASSERT_EQ(unpack(packed.exe, base, image), "");
  put64(expected, 0x2000, kBase + 0x1010 + delta);
  put64(expected, 0x2021, kBase + 0x1040 + delta);
  put64(expected, 0x2398, kBase + 0x23C0 + delta);
  put64(expected, 0x23C0, kBase + 0x1030 + delta);
  EXPECT_EQ(image, expected);
}

TEST(Packer, ADamagedPayloadIsCorrupt) {
  Packed packed;
  ASSERT_EQ(pack(parsed(make_show_like().exe), parsed(stub_exe()), LzmaSettings{}, packed), "");
  const Section payload = parsed(packed.exe).sections.back();
  const Bytes expected = lay_out(parsed(make_show_like().exe));
  int unchanged = 0;
  for (uint32_t at = 0; at < payload.virtual_size; ++at) {
    Bytes damaged = packed.exe, image;
    damaged[payload.raw_offset + at] ^= 0x20;
    // A change in the last four bytes (what the range decoder's code holds
    // after the last symbol) may leave every decoded symbol as it was: the
    // image is then whole, and nothing else may pass.
    std::string error = unpack(damaged, kBase, image);
    if (error.empty() && image == expected) {
      ++unchanged;
      EXPECT_GE(at + 4, payload.virtual_size) << "byte " << at << " changed nothing";
      continue;
    }
    EXPECT_EQ(error, "the packed image is corrupt") << "byte " << at;
  }
  EXPECT_LE(unchanged, 4);
}

// The header's sizes are checked before the stub allocates anything for
// them: each of these is damage ("the packed image is corrupt"), an image of
// 0 bytes too, never a failed allocation.
TEST(Packer, RefusesHeadersWhoseSizesCannotBeRight) {
  Packed packed;
  ASSERT_EQ(pack(parsed(make_show_like().exe), parsed(stub_exe()), LzmaSettings{}, packed), "");
  const size_t payload = sizeof(PackedHeader) + packed.stream_size;
  ASSERT_NE(qz_packed_prob_count(&packed.header, payload), 0u);
  struct Case {
    const char* what;
    void (*damage)(PackedHeader&);
  };
  const Case cases[] = {
      {"an image of 0 bytes", [](PackedHeader& h) { h.image_size = 0, h.decoded_size = 0; }},
      {"an image above the limit", [](PackedHeader& h) { h.image_size = QZ_PACKED_MAX_IMAGE + 1; }},
      {"more decoded than the image", [](PackedHeader& h) { h.decoded_size = h.image_size + 1; }},
      {"a stream past the payload", [](PackedHeader& h) { h.packed_size += 1; }},
      {"properties out of range", [](PackedHeader& h) { h.props = 9 * 5 * 5; }},
  };
  for (const Case& c : cases) {
    PackedHeader header = packed.header;
    c.damage(header);
    EXPECT_EQ(qz_packed_prob_count(&header, payload), 0u) << c.what;
  }
  EXPECT_EQ(qz_packed_prob_count(&packed.header, sizeof(PackedHeader) - 1), 0u) << "a payload shorter than its header";
}

TEST(Packer, RefusesTablesTheStubWouldFollowOutOfTheImage) {
  struct Case {
    const char* what;
    size_t at;  // file offset in the show-like exe
    uint32_t value;
    const char* error;
  };
  ShowLike show = make_show_like();
  const uint32_t data = parsed(show.exe).sections[1].raw_offset;
  const uint32_t relocs = parsed(show.exe).sections[2].raw_offset;
  const Case cases[] = {
      {"library name past the image", data + 0x10C, 0x9000, "an imported library's name lies outside the image"},
      {"import list past the image", data + 0x100, 0x6FFC, "an import list runs past the image"},
      {"function name past the image", data + 0x200, 0x7FFF, "an imported function's name lies outside the image"},
      {"relocation past the image", relocs, 0x6FF0, "a relocation lies outside the image"},
      {"relocation block too long", relocs + 4, 400, "a relocation block runs past its table"},
      // Its last byte would start an entry that the stub applies unchecked.
      {"relocation block of an odd size", relocs + 4, 11, "a relocation block is not whole entries"},
      {"TLS callback list before the image", data + 0x398, 0x1000, "a TLS callback lies outside the image"},
  };
  for (const Case& c : cases) {
    Bytes exe = show.exe;
    write_u32(exe, c.at, c.value);
    Packed packed;
    EXPECT_EQ(pack(parsed(exe), parsed(stub_exe()), LzmaSettings{}, packed), c.error) << c.what;
  }
  Bytes with_resources = show.exe;
  write_u32(with_resources, kOpt + QZ_OPT_DIRECTORIES + 8 * kResources, 0x2000);
  write_u32(with_resources, kOpt + QZ_OPT_DIRECTORIES + 8 * kResources + 4, 16);
  Packed packed;
  EXPECT_EQ(pack(parsed(with_resources), parsed(stub_exe()), LzmaSettings{}, packed),
            "the image has resources, which the stub cannot keep");
}

TEST(Packer, RefusesFilesThatAreNoPe32PlusExecutable) {
  const Bytes exe = make_show_like().exe;
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
    const char* error;
  };
  const Case cases[] = {
      {"no MZ", 0, 'X', "not a Windows executable"},
      {"NT headers past the file", QZ_PE_NT_OFFSET + 2, 0x7F, "not a Windows executable"},
      {"32-bit machine", kNt + QZ_PE_MACHINE, 0x4C, "not an x86-64 executable"},
      {"PE32 optional header", kOpt + 1, 0x01, "not a PE32+ executable"},
      {"more directories than there are", kOpt + QZ_OPT_DIRECTORY_COUNT, 17, "a damaged optional header"},
      {"a section past the image", kOpt + kOptionalSize + QZ_SECTION_HEADER_SIZE + QZ_SECTION_RVA + 2, 0x10,
       "a section lies outside the image"},
  };
  for (const Case& c : cases) {
    Bytes damaged = exe;
    damaged[c.at] = c.value;
    PeFile pe;
    EXPECT_EQ(parse_pe(damaged, pe), c.error) << c.what;
  }
  PeFile pe;
  EXPECT_EQ(parse_pe(Bytes(exe.begin(), exe.begin() + 0x1000), pe), "a section's data runs past the file");
}

// Bytes changed anywhere in the headers and tables end in an error or a pack
// that unpacks to the image as read (less what the packer leaves out); the
// sanitizers watch every access.
TEST(Packer, DamagedExecutablesAreRefusedOrPackedWhole) {
  const Bytes exe = make_show_like().exe;
  const PeFile stub = parsed(stub_exe());
  const uint32_t data = parsed(exe).sections[1].raw_offset;
  Random random{17};
  for (int i = 0; i < 300; ++i) {
    Bytes damaged = exe;
    // Half the changes in the headers, half in the data section's tables.
    size_t at = i % 2 ? random.next() % 0x200 : data + random.next() % 0x400;
    damaged[at] = uint8_t(random.next());
    damaged[(at + 1) % damaged.size()] = uint8_t(random.next());
    PeFile pe;
    if (!parse_pe(damaged, pe).empty()) continue;
    Packed packed;
    if (!pack(pe, stub, LzmaSettings{}, packed).empty()) continue;
    Bytes image;
    ASSERT_EQ(unpack(packed.exe, pe.image_base, image), "") << "change at " << at;
    ASSERT_EQ(image, packed_layout(pe, LzmaSettings{})) << "change at " << at;
  }
}

// The unwind data stays out of the packed image unless it is kept: the
// function table's and the unwind codes' sections are zeros there and the
// headers name no table, so the stub registers none. Everything else is the
// linked image.
TEST(Packer, LeavesTheUnwindDataOutUnlessKept) {
  Bytes code = Random{9}.bytes(600), table(24, 0), codes = Random{10}.bytes(40);
  put32(table, 0, 0x1000), put32(table, 4, 0x1100), put32(table, 8, 0x3000);
  put32(table, 12, 0x1100), put32(table, 16, 0x1200), put32(table, 20, 0x3010);
  Bytes exe = make_pe({{0x1000, code, 0x1000}, {0x2000, table, 24}, {0x3000, codes, 40}}, 0x1000,
                      {{kExceptions, {0x2000, 24}}});
  std::memcpy(&exe[0x98 + 240 + 40], ".pdata\0\0", 8);
  std::memcpy(&exe[0x98 + 240 + 80], ".xdata\0\0", 8);
  const size_t directory = 0x98 + 112 + 8 * kExceptions;
  const Bytes linked = lay_out(parsed(exe));
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept" : "left out");
    LzmaSettings settings;
    settings.unwind = keep;
    Packed packed;
    ASSERT_EQ(pack(parsed(exe), parsed(stub_exe()), settings, packed), "");
    Bytes image;
    ASSERT_EQ(unpack(packed.exe, kBase, image), "");
    EXPECT_EQ(image, packed_layout(parsed(exe), settings));
    EXPECT_EQ(packed.header.pdata, keep ? 0x2000u : 0u);
    EXPECT_EQ(packed.header.pdata_size, keep ? 24u : 0u);
    Bytes expected = linked;
    if (!keep) {
      std::fill(expected.begin() + 0x2000, expected.begin() + 0x2018, 0);
      std::fill(expected.begin() + 0x3000, expected.begin() + 0x3028, 0);
      std::fill(expected.begin() + directory, expected.begin() + directory + 8, 0);
    }
    EXPECT_EQ(image, expected);
  }
}

// The DOS program (between the DOS header and the PE headers) is zeros in
// the packed image: nothing runs it there. The DOS header, with the PE
// headers' offset, stays.
TEST(Packer, LeavesTheDosProgramOut) {
  Bytes exe = make_show_like().exe;
  for (size_t at = 0x40; at < 0x80; ++at) exe[at] = uint8_t(at * 7);
  Packed packed;
  ASSERT_EQ(pack(parsed(exe), parsed(stub_exe()), LzmaSettings{}, packed), "");
  Bytes image, expected = lay_out(parsed(exe));
  std::fill(expected.begin() + 0x40, expected.begin() + 0x80, 0);
  ASSERT_EQ(unpack(packed.exe, kBase, image), "");
  EXPECT_EQ(image, expected);
  EXPECT_EQ(read_u32(image, 60), 0x80u);
}

// The show's linked image, when the Windows build made one.
TEST(Packer, RoundTripsTheLinkedShow) {
  const char* exe = std::getenv("QZ_EXEPACK_IMAGE");
  if (!exe) GTEST_SKIP() << "QZ_EXEPACK_IMAGE names no linked show";
  PeFile show = parsed(read_file(exe));
  Packed packed;
  ASSERT_EQ(pack(show, parsed(stub_exe()), LzmaSettings{}, packed), "");
  Bytes image;
  ASSERT_EQ(unpack(packed.exe, show.image_base, image), "");
  EXPECT_EQ(image, packed_layout(show, LzmaSettings{}));
  EXPECT_EQ(packed.header.pdata, 0u) << "the packed show registers no unwind data";
  ASSERT_NE(packed.header.relocs, 0u) << "the show keeps its relocations";
  ASSERT_EQ(unpack(packed.exe, show.image_base + 0x10000000, image), "");
  EXPECT_NE(image, packed_layout(show, LzmaSettings{}));
}

// Alignments near 2^32 once wrapped the packer's 32-bit sums (a stub of
// FileAlignment 0xFFFFFFFF: a write past the exe) or asked it for 2 GB
// (0x80000000); each is a damaged header now, and the largest alignments
// that stay are packed whole.
TEST(Packer, AlignmentsAreHeldToTheFormatsBounds) {
  struct Case {
    const char* what;
    size_t field;
    uint32_t value;
    const char* error;  // of the parse, else of the pack; "" when it packs
  };
  const char* kDamaged = "a damaged optional header";
  const Case cases[] = {
      {"file alignment 0xFFFFFFFF", QZ_OPT_FILE_ALIGNMENT, 0xFFFFFFFFu, kDamaged},
      {"file alignment 0x80000000", QZ_OPT_FILE_ALIGNMENT, 0x80000000u, kDamaged},
      {"file alignment of no power of two", QZ_OPT_FILE_ALIGNMENT, 0x300, kDamaged},
      {"file alignment 0", QZ_OPT_FILE_ALIGNMENT, 0, kDamaged},
      {"file alignment 128 KiB", QZ_OPT_FILE_ALIGNMENT, 0x20000, kDamaged},
      {"section alignment 0xFFFFFFFF", QZ_OPT_SECTION_ALIGNMENT, 0xFFFFFFFFu, kDamaged},
      {"section alignment 0x80000000", QZ_OPT_SECTION_ALIGNMENT, 0x80000000u, kDamaged},
      {"section alignment of the image limit: the payload would end past it", QZ_OPT_SECTION_ALIGNMENT,
       QZ_PACKED_MAX_IMAGE, "the packed exe would be larger than the packer takes"},
      {"file alignment 64 KiB", QZ_OPT_FILE_ALIGNMENT, 0x10000, ""},
      {"section alignment of half the image limit", QZ_OPT_SECTION_ALIGNMENT, QZ_PACKED_MAX_IMAGE / 2, ""},
  };
  const Bytes show = make_show_like().exe;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes stub = stub_exe();
    write_u32(stub, kOpt + c.field, c.value);
    PeFile pe;
    std::string error = parse_pe(stub, pe);
    if (error == kDamaged) {
      EXPECT_EQ(error, c.error);
      continue;
    }
    ASSERT_EQ(error, "");
    Packed packed;
    ASSERT_EQ(pack(parsed(show), pe, LzmaSettings{}, packed), c.error);
    if (*c.error) continue;
    Bytes image;
    ASSERT_EQ(unpack(packed.exe, kBase, image), "");
    EXPECT_EQ(image, lay_out(parsed(show)));
    const Section payload = parsed(packed.exe).sections.back();
    EXPECT_EQ(payload.rva % pe.section_alignment, 0u);
    EXPECT_EQ(payload.raw_offset % pe.file_alignment, 0u);
  }
}

// A stub whose image reaches past its sections, its entry point there, got
// a packed exe whose image ended before that entry (found by the fuzzer).
TEST(Packer, ThePayloadFollowsAllOfTheStubsImage) {
  Bytes stub = stub_exe();
  write_u32(stub, kOpt + QZ_OPT_IMAGE_SIZE, 0x5000);
  write_u32(stub, kOpt + QZ_OPT_ENTRY, 0x4800);
  Packed packed;
  ASSERT_EQ(pack(parsed(make_show_like().exe), parsed(stub), LzmaSettings{}, packed), "");
  Bytes image;
  ASSERT_EQ(unpack(packed.exe, kBase, image), "");
  PeFile out = parsed(packed.exe);
  EXPECT_EQ(out.sections.back().rva, 0x5000u);
  EXPECT_EQ(out.entry, 0x4800u);
}

// The import check as it once was, entry by entry for every descriptor: the
// reference for what each table must be told.
std::string imports_walked_naively(const Bytes& image, uint32_t table) {
  const uint64_t size = image.size();
  auto fits = [&](uint64_t at, uint64_t n) { return at <= size && n <= size - at; };
  auto name_inside = [&](uint64_t rva) {
    return rva != 0 && rva < size && std::memchr(&image[rva], 0, size - rva) != nullptr;
  };
  auto u64 = [&](uint64_t at) { return read_u32(image, at) | uint64_t(read_u32(image, at + 4)) << 32; };
  for (uint64_t at = table;; at += QZ_IMPORT_DESCRIPTOR_SIZE) {
    if (!fits(at, QZ_IMPORT_DESCRIPTOR_SIZE)) return "the import table runs past the image";
    uint32_t lookup = read_u32(image, at), name = read_u32(image, at + QZ_IMPORT_NAME);
    uint32_t slots = read_u32(image, at + QZ_IMPORT_SLOTS);
    if (name == 0) return "";
    if (!name_inside(name)) return "an imported library's name lies outside the image";
    uint64_t wanted = lookup ? lookup : slots;
    for (uint64_t i = 0;; i += 8) {
      if (!fits(wanted + i, 8) || !fits(slots + i, 8)) return "an import list runs past the image";
      uint64_t entry = u64(wanted + i);
      if (entry == 0) break;
      if (!(entry >> 63) && (entry > size - 2 || !name_inside(entry + 2)))
        return "an imported function's name lies outside the image";
    }
  }
}

std::string imports_checked(const Bytes& image, uint32_t table) {
  PeFile pe;
  pe.directory_rva[kImports] = table;
  return check_tables(pe, image);
}

// Descriptors that share lists, start inside one another's lists at every
// residue modulo 8 and end their slots near the image's end get the verdict
// of the entry-by-entry walk.
TEST(Packer, ImportListsSharedByDescriptorsGetTheVerdictOfAWalkOfEach) {
  constexpr uint32_t kSize = 0x4000, kLists = 0x1000, kTable = 0x3000, kName = 0x100;
  Random random{23};
  std::map<std::string, int> verdicts;
  for (int round = 0; round < 3000; ++round) {
    Bytes image(kSize, 0);
    image[0] = 'M';
    std::memcpy(&image[kName], "KERNEL32.dll", 13);
    std::memcpy(&image[kName + 0x20], "\0\0Sleep", 8);
    // The last bytes hold no zero: a name there runs out of the image.
    std::fill(image.end() - 0x40, image.end(), uint8_t(0xEE));
    for (uint32_t at = kLists; at < kLists + 0x800; at += 8) {
      uint32_t pick = random.next() % 16;
      uint64_t entry = pick < 8 ? kName + 0x20 : pick < 11 ? 0x8000000000000007ull : 0;
      if (pick == 15 && round % 4 == 0) entry = kSize - 0x20;  // a name without its end
      put64(image, at, entry);
    }
    unsigned descriptors = 1 + random.next() % 12;
    for (unsigned d = 0; d < descriptors; ++d) {
      uint32_t at = kTable + QZ_IMPORT_DESCRIPTOR_SIZE * d;
      // Most lists start among the first entries, inside one another's.
      uint32_t start = kLists + (random.next() % 4 ? 8 * (random.next() % 24) : random.next() % 0x7F0);
      uint32_t slots = random.next() % 4 ? kLists + 0x900 + random.next() % 0x400
                                         : kSize - 8 - random.next() % 0x100;
      put32(image, at + QZ_IMPORT_LOOKUP, random.next() % 5 ? start : 0);
      put32(image, at + QZ_IMPORT_NAME, random.next() % 40 ? kName : kSize - 0x10);
      put32(image, at + QZ_IMPORT_SLOTS, random.next() % 5 ? slots : start);
    }
    std::string expected = imports_walked_naively(image, kTable);
    ASSERT_EQ(imports_checked(image, kTable), expected) << "round " << round;
    ++verdicts[expected];
  }
  // The rounds reach each refusal, and tables that pass.
  EXPECT_EQ(verdicts.size(), 4u);
  for (const auto& [verdict, count] : verdicts) EXPECT_GT(count, 20) << "'" << verdict << "'";
}

// 200,000 descriptors over one list of 200,000 entries, each starting one
// entry further in, were 2 * 10^10 entry checks (71 s). Each entry is
// checked once now; a bad entry at the list's end is still found.
TEST(Packer, ManyDescriptorsOverOneListAreCheckedInOneWalk) {
  constexpr uint32_t kCount = 200000;
  constexpr uint32_t kName = 0x100, kList = 0x1000, kTable = kList + 8 * (kCount + 1);
  Bytes image(kTable + QZ_IMPORT_DESCRIPTOR_SIZE * (kCount + 1) + 0x100, 0);
  image[0] = 'M';
  std::memcpy(&image[kName], "KERNEL32.dll\0\0\0Sleep", 21);
  for (uint32_t i = 0; i < kCount; ++i) put64(image, kList + 8 * i, kName + 0x0D);
  for (uint32_t d = 0; d < kCount; ++d) {
    uint32_t at = kTable + QZ_IMPORT_DESCRIPTOR_SIZE * d;
    put32(image, at + QZ_IMPORT_NAME, kName);
    put32(image, at + QZ_IMPORT_SLOTS, kList + 8 * d);
  }
  EXPECT_EQ(imports_checked(image, kTable), "");
  put64(image, kList + 8 * (kCount - 1), uint64_t(image.size()));
  EXPECT_EQ(imports_checked(image, kTable), "an imported function's name lies outside the image");
}

// ---- qz-exepack as the build runs it ----------------------------------------

class ExepackProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : P_tmpdir) + "/qz-exepack-XXXXXX";
    dir = ::mkdtemp(pattern.data());
    image = put("image.exe", make_show_like().exe);
    stub = put("stub.exe", stub_exe());
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string put(const std::string& name, const Bytes& bytes) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }
  test::ToolRun run(std::vector<std::string> args) { return test::run_tool(QZ_EXEPACK_PROGRAM, args); }

  std::string dir, image, stub;
};

// Each hostile input or option ends in one line and status 1 at once: a
// device or a FIFO as the image (once read for ever, or waited on), a 3 GB
// file (once read whole before a bad_alloc), numbers past 32 bits (once
// narrowed to 0), a stub whose alignment wrapped the packer's sums.
TEST_F(ExepackProgram, HostileInputsEndInOneLine) {
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
  std::filesystem::resize_file(put("huge.exe", {}), 3ull << 30);  // sparse: no disk used
  Bytes wrapping = stub_exe();
  write_u32(wrapping, kOpt + QZ_OPT_FILE_ALIGNMENT, 0xFFFFFFFFu);
  put("wrapping.exe", wrapping);
  const std::string out = "{dir}/out.exe", range = "lc and lp add up to at most 4, and pb is at most 4";
  struct Row {
    const char* what;
    std::vector<std::string> args;
    std::string message;
  };
  const Row rows[] = {
      {"/dev/zero as the image", {"/dev/zero", "{stub}", "-o", out},
       "cannot read /dev/zero: not a regular file"},
      {"a FIFO as the stub", {"{image}", "{dir}/fifo", "-o", out},
       "cannot read {dir}/fifo: not a regular file"},
      {"a FIFO to measure", {"--measure", "{dir}/fifo"}, "cannot read {dir}/fifo: not a regular file"},
      {"a 3 GB image", {"{dir}/huge.exe", "{stub}", "-o", out},
       "cannot read {dir}/huge.exe: 3221225472 bytes, more than the limit of " +
           std::to_string(QZ_PACKED_MAX_IMAGE)},
      {"a missing image", {"{dir}/missing.exe", "{stub}", "-o", out},
       "cannot read {dir}/missing.exe: No such file or directory"},
      {"a line break in the image's name", {"{dir}/a\nb.exe", "{stub}", "-o", out},
       "cannot read \"{dir}/a\\nb.exe\": No such file or directory"},
      {"a stub of FileAlignment 0xFFFFFFFF", {"{image}", "{dir}/wrapping.exe", "-o", out},
       "{dir}/wrapping.exe: a damaged optional header"},
      {"--lc 4294967296", {"{image}", "{stub}", "-o", out, "--lc", "4294967296"}, range},
      {"--pb 18446744073709551621", {"{image}", "{stub}", "-o", out, "--pb", "18446744073709551621"},
       "usage: qz-exepack IMAGE.exe STUB.exe -o PACKED.exe [--lc N] [--lp N] [--pb N] "
       "[--dictionary BYTES] [--unwind keep|drop] | --measure IMAGE.exe"},
      {"--lp -1", {"{image}", "{stub}", "-o", out, "--lp", "-1"},
       "usage: qz-exepack IMAGE.exe STUB.exe -o PACKED.exe [--lc N] [--lp N] [--pb N] "
       "[--dictionary BYTES] [--unwind keep|drop] | --measure IMAGE.exe"},
      {"--unwind sometimes", {"{image}", "{stub}", "-o", out, "--unwind", "sometimes"},
       "usage: qz-exepack IMAGE.exe STUB.exe -o PACKED.exe [--lc N] [--lp N] [--pb N] "
       "[--dictionary BYTES] [--unwind keep|drop] | --measure IMAGE.exe"},
      {"--dictionary 4294967296", {"{image}", "{stub}", "-o", out, "--dictionary", "4294967296"},
       "the dictionary is at most 4294967295 bytes"},
  };
  auto expand = [&](std::string s) {
    for (auto [key, value] : {std::pair{"{dir}", dir}, {"{image}", image}, {"{stub}", stub}})
      for (size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, std::strlen(key), value);
    return s;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::string> args;
    for (const std::string& a : row.args) args.push_back(expand(a));
    test::ToolRun r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qz-exepack: " + expand(row.message) + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir + "/out.exe"));
  }
}

// The packed exe is written whole or not at all, never through a link nor
// over an input; what it writes unpacks to the image.
TEST_F(ExepackProgram, WritesThePackedExeWholeOrNotAtAll) {
  test::ToolRun r = run({image, stub, "-o", dir + "/out.exe"});
  ASSERT_EQ(r.status, 0) << r.err;
  Bytes exe = read_file(dir + "/out.exe"), unpacked;
  ASSERT_EQ(unpack(exe, kBase, unpacked), "");
  EXPECT_EQ(unpacked, lay_out(parsed(make_show_like().exe)));
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) files += entry.is_regular_file();
  EXPECT_EQ(files, 3u) << "no temporary file is left beside it";

  const Bytes victim = {'k', 'e', 'e', 'p'};
  std::filesystem::create_symlink(put("victim", victim), dir + "/link.exe");
  r = run({image, stub, "-o", dir + "/link.exe"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "refusing to write through the symlink " + dir + "/link.exe\n");
  EXPECT_EQ(read_file(dir + "/victim"), victim);

  const Bytes image_bytes = read_file(image);
  r = run({image, stub, "-o", image});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "refusing to write over the input " + image + "\n");
  EXPECT_EQ(read_file(image), image_bytes);

  r = run({image, stub, "-o", dir + "/no/such/folder/out.exe"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "cannot write " + dir + "/no/such/folder/out.exe: No such file or directory\n");
}

}  // namespace
}  // namespace qz::exepack
