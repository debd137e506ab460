// The blob section of an engine image: found in a Windows and a Linux
// program, replaced by a blob of any size, and refused where it is not the
// image's last part.
#include "tools/export/engine_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qz::exporting {
namespace {

using Bytes = std::vector<uint8_t>;

uint64_t le(const Bytes& b, size_t at, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + i];
  return v;
}
void put(Bytes& b, size_t at, int n, uint64_t v) {
  for (int i = 0; i < n; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// The section's bytes for a blob of n bytes: magic, size, blob, padding to 16.
uint64_t section_size(size_t n) { return (8 + n + 15) / 16 * 16; }

Bytes blob_of(size_t n, uint8_t first) {
  Bytes b = {'v', 'r', 'i', 'x', 0, 1, 0, 0};
  for (size_t i = 0; b.size() < n; ++i) b.push_back(uint8_t(first + i));
  return b;
}

// A PE32+ of two sections as the linker lays the show out: code at RVA
// 0x1000, then the blob section at 0x2000, the file aligned to 0x200.
constexpr size_t kNt = 64, kOpt = kNt + 24, kTable = kOpt + 240;
Bytes fake_pe(const Bytes& blob) {
  Bytes section = blob_section(blob);
  uint32_t raw_size = uint32_t((section.size() + 0x1FF) / 0x200 * 0x200);
  Bytes b(0x400 + raw_size, 0);
  b[0] = 'M', b[1] = 'Z';
  put(b, 60, 4, kNt);
  std::memcpy(&b[kNt], "PE\0\0", 4);
  put(b, kNt + 4, 2, 0x8664);
  put(b, kNt + 6, 2, 2);
  put(b, kNt + 20, 2, 240);
  put(b, kOpt, 2, 0x20B);
  put(b, kOpt + 8, 4, 0x200 + raw_size);  // initialised data
  put(b, kOpt + 32, 4, 0x1000);
  put(b, kOpt + 36, 4, 0x200);
  put(b, kOpt + 56, 4, 0x2000 + (section.size() + 0xFFF) / 0x1000 * 0x1000);
  auto header = [&](size_t at, const char* name, uint32_t vsize, uint32_t rva, uint32_t raw_bytes,
                    uint32_t raw) {
    std::memcpy(&b[at], name, std::strlen(name));
    put(b, at + 8, 4, vsize), put(b, at + 12, 4, rva), put(b, at + 16, 4, raw_bytes),
        put(b, at + 20, 4, raw);
  };
  header(kTable, ".text", 0x180, 0x1000, 0x200, 0x200);
  header(kTable + 40, ".qzblob", uint32_t(section.size()), 0x2000, raw_size, 0x400);
  std::memcpy(&b[0x400], section.data(), section.size());
  return b;
}

// An ELF64 of two loadable segments, the second the blob section, and a
// section table after it.
Bytes fake_elf(const Bytes& blob) {
  Bytes section = blob_section(blob);
  Bytes b(0x1000, 0);
  std::memcpy(b.data(), "\x7f" "ELF", 4);
  b[4] = 2, b[5] = 1;
  put(b, 18, 2, 62);
  put(b, 32, 8, 64);  // e_phoff
  put(b, 54, 2, 56), put(b, 56, 2, 2);
  put(b, 64, 4, 1), put(b, 64 + 32, 8, 0x200), put(b, 64 + 40, 8, 0x200);
  size_t h = 64 + 56;
  put(b, h, 4, 1), put(b, h + 8, 8, 0x1000), put(b, h + 16, 8, 0x3000);
  put(b, h + 32, 8, section.size()), put(b, h + 40, 8, section.size());
  b.insert(b.end(), section.begin(), section.end());
  put(b, 40, 8, b.size());  // e_shoff: the table after the segments
  put(b, 60, 2, 3), put(b, 62, 2, 2);
  b.resize(b.size() + 3 * 64, 0xEE);
  return b;
}

TEST(EngineImage, TheSameBlobGivesBackAWindowsEngineByteForByte) {
  Bytes pe = fake_pe(blob_of(700, 1));
  EngineImage engine;
  ASSERT_EQ(read_engine(pe, engine), "");
  EXPECT_EQ(engine.format, EngineFormat::Pe);
  EXPECT_EQ(Bytes(engine_blob(engine).begin(), engine_blob(engine).end()), blob_of(700, 1));
  EXPECT_EQ(with_blob(engine, blob_of(700, 1)), pe);
  EXPECT_EQ(with_blob(engine, blob_of(700, 9)), fake_pe(blob_of(700, 9)));
}

TEST(EngineImage, ABlobOfAnotherSizeResizesTheSectionAndTheImage) {
  struct Case {
    size_t blob;
    uint64_t raw_size, image_size;
  };
  // The section padded to 0x200 in the file and 0x1000 in the image.
  const Case cases[] = {{8, 0x200, 0x3000}, {0x1F8, 0x200, 0x3000}, {0x1F9, 0x400, 0x3000},
                        {0x1000, 0x1200, 0x4000}, {100'000, 0x18800, 0x1B000}};
  EngineImage engine;
  ASSERT_EQ(read_engine(fake_pe(blob_of(700, 1)), engine), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blob);
    Bytes out = with_blob(engine, blob_of(c.blob, 3));
    EXPECT_EQ(out.size(), 0x400 + c.raw_size);
    EXPECT_EQ(le(out, kTable + 40 + 8, 4), section_size(c.blob));  // VirtualSize
    EXPECT_EQ(le(out, kTable + 40 + 16, 4), c.raw_size);       // SizeOfRawData
    EXPECT_EQ(le(out, kOpt + 56, 4), c.image_size);            // SizeOfImage
    EXPECT_EQ(le(out, kOpt + 8, 4), 0x200 + c.raw_size);       // initialised data
    EXPECT_EQ(out, fake_pe(blob_of(c.blob, 3)));
    EngineImage again;
    ASSERT_EQ(read_engine(out, again), "");
    EXPECT_EQ(Bytes(engine_blob(again).begin(), engine_blob(again).end()), blob_of(c.blob, 3));
  }
}

TEST(EngineImage, ALinuxEngineEndsWithItsBlobSegment) {
  Bytes elf = fake_elf(blob_of(300, 1));
  EngineImage engine;
  ASSERT_EQ(read_engine(elf, engine), "");
  EXPECT_EQ(engine.format, EngineFormat::Elf);
  for (size_t n : {8u, 300u, 5000u}) {
    SCOPED_TRACE(n);
    Bytes out = with_blob(engine, blob_of(n, 7));
    EXPECT_EQ(out.size(), 0x1000 + section_size(n));  // the section table is gone
    EXPECT_EQ(le(out, 64 + 56 + 32, 8), section_size(n));
    EXPECT_EQ(le(out, 64 + 56 + 40, 8), section_size(n));
    EXPECT_EQ(le(out, 40, 8), 0u);
    EXPECT_EQ(le(out, 60, 2), 0u);
    // Everything before the segment but the sizes and the section table's place.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 40, elf.begin()));
    EXPECT_TRUE(std::equal(out.begin() + 0x200, out.begin() + 0x1000, elf.begin() + 0x200));
    EngineImage again;
    ASSERT_EQ(read_engine(out, again), "");
    EXPECT_EQ(Bytes(engine_blob(again).begin(), engine_blob(again).end()), blob_of(n, 7));
  }
}

TEST(EngineImage, AnImageWithoutABlobSectionAtItsEndIsRefused) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* why;
  };
  Bytes renamed = fake_pe(blob_of(40, 1));
  std::memcpy(&renamed[kTable + 40], ".rdata\0\0", 8);
  Bytes trailing = fake_pe(blob_of(40, 1));
  trailing.push_back(0);
  Bytes bad_magic = fake_pe(blob_of(40, 1));
  bad_magic[0x400] = 'x';
  Bytes oversized = fake_pe(blob_of(40, 1));
  put(oversized, 0x404, 4, 41);  // a blob longer than its section
  Bytes early = fake_pe(blob_of(40, 1));
  put(early, kTable + 12, 4, 0x3000);  // code after the blob section
  Bytes cut_table = fake_pe(blob_of(40, 1));
  put(cut_table, kNt + 6, 2, 60000);
  Bytes elf_plain = fake_elf(blob_of(40, 1));
  elf_plain[0x1000] = 0;
  Bytes elf_bss = fake_elf(blob_of(40, 1));
  put(elf_bss, 64 + 56 + 40, 8, 0x9000);  // memory beyond the file: no blob segment
  Bytes elf_late_headers = fake_elf(blob_of(40, 1));
  put(elf_late_headers, 64 + 56 + 8, 8, 64);  // the blob segment over the program headers
  std::memcpy(&elf_late_headers[64], "qzbl", 4);
  put(elf_late_headers, 68, 4, 0);
  put(elf_late_headers, 64 + 56 + 32, 8, 0x20), put(elf_late_headers, 64 + 56 + 40, 8, 0x20);
  const Case cases[] = {
      {"text", Bytes{'h', 'i'}, "not an executable"},
      {"ELF headers inside the blob segment", elf_late_headers,
       "its headers lie inside its blob section"},
      {"renamed", renamed, "its last section is not the blob section: no engine of this build"},
      {"trailing data", trailing, "its blob section is damaged"},
      {"bad magic", bad_magic, "its blob section is damaged"},
      {"blob longer than its section", oversized, "its blob section is damaged"},
      {"not last in the image", early, "its blob section is not the last in the image"},
      {"cut section table", cut_table, "its section table runs past the file"},
      {"ELF without the section",
       elf_plain, "its last segment is not the blob section: no engine of this build"},
      {"ELF segment with zeros after it",
       elf_bss, "its last segment is not the blob section: no engine of this build"},
      {"short ELF", Bytes{0x7f, 'E', 'L', 'F', 2}, "not a 64-bit x86 Linux executable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineImage engine;
    EXPECT_EQ(read_engine(c.bytes, engine), c.why);
  }
}

}  // namespace
}  // namespace qz::exporting
