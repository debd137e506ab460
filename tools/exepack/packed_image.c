/* Decoding and relocating the packed image; no operating system call, so the
   Windows stub and the host's tests share every line. */
#include "tools/exepack/packed_image.h"

#include "tools/exepack/lzma_decode.h"
#include "tools/exepack/x86_filter.h"

uint32_t qz_crc32(uint32_t crc, const uint8_t* data, size_t size) {
  crc = ~crc;
  while (size--) {
    unsigned bit;
    crc ^= *data++;
    for (bit = 0; bit < 8; bit++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

uint32_t qz_packed_checksum(const PackedHeader* header, const uint8_t* image) {
  const uint8_t* fields = (const uint8_t*)header + sizeof header->checksum;
  uint32_t crc = qz_crc32(0, fields, sizeof *header - sizeof header->checksum);
  return qz_crc32(crc, image, header->decoded_size);
}

size_t qz_packed_prob_count(const PackedHeader* header, size_t payload_size) {
  unsigned lc, lp;
  /* An image of no bytes has no headers: damage too, not a failed allocation. */
  if (payload_size < sizeof *header || header->packed_size > payload_size - sizeof *header ||
      header->image_size == 0 || header->image_size > QZ_PACKED_MAX_IMAGE ||
      header->decoded_size > header->image_size || header->props >= QZ_LZMA_PROPS_END)
    return 0;
  lc = QZ_LZMA_PROPS_LC(header->props);
  lp = QZ_LZMA_PROPS_LP(header->props);
  return QZ_LZMA_PROB_COUNT(lc + lp);
}

int qz_unpack_image(const PackedHeader* header, uint8_t* image, uint16_t* probs) {
  const uint8_t* stream = (const uint8_t*)(header + 1);
  if (!qz_lzma_decode(stream, header->packed_size, image, header->decoded_size, header->props,
                      probs))
    return 0;
  qz_x86_unfilter(image, header->decoded_size);
  return qz_packed_checksum(header, image) == header->checksum;
}

/* Each block: page RVA, block size (both 32 bits), then 16-bit entries of
   type (top 4 bits) and offset in the page: a 64-bit or a 32-bit address,
   or padding. */
/* An address to relocate may lie at any byte: x86-64 reads it there as it
   is, and these types say so to the compiler (the same instructions). */
typedef uint16_t unaligned_u16 __attribute__((aligned(1)));
typedef uint32_t unaligned_u32 __attribute__((aligned(1)));
typedef uint64_t unaligned_u64 __attribute__((aligned(1)));

void qz_relocate_image(const PackedHeader* header, uint8_t* image, uint64_t base) {
  uint64_t delta = base - header->image_base;
  const uint8_t* block = image + header->relocs;
  const uint8_t* end = block + header->relocs_size;
  while (block + 8 <= end) {
    uint32_t page = *(const unaligned_u32*)block, size = *(const unaligned_u32*)(block + 4);
    const unaligned_u16* entry = (const unaligned_u16*)(block + 8);
    if (size < 8) break;
    for (; (const uint8_t*)entry < block + size; entry++) {
      uint8_t* at = image + page + QZ_RELOC_OFFSET(*entry);
      if (QZ_RELOC_TYPE(*entry) == QZ_RELOC_DIR64) *(unaligned_u64*)at += delta;
      if (QZ_RELOC_TYPE(*entry) == QZ_RELOC_HIGHLOW) *(unaligned_u32*)at += (uint32_t)delta;
    }
    block += size;
  }
}
