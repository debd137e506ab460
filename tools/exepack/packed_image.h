/* The packed show: what the packer stores after the start-up stub and what the
   stub does with it, in portable C so the host's tests run the same code.

   The payload (the stub's last section):
     [PackedHeader][LZMA stream of the x86-filtered image, laid out at its RVAs]
   The checksum covers the header after its own field and the decoded image,
   so once it matches, every offset in the header and the image's own tables
   are the ones the packer checked. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "tools/exepack/pe_format.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  uint32_t checksum;     /* CRC-32 of the rest of this header and the decoded image */
  uint32_t packed_size;  /* bytes of the LZMA stream after this header */
  uint64_t image_base;   /* the address the image was linked for */
  uint32_t image_size;   /* SizeOfImage: bytes to allocate, zero-filled */
  uint32_t decoded_size; /* bytes the stream decodes to, from RVA 0 (the rest is zeros) */
  uint32_t entry;        /* RVA of the entry point */
  uint32_t imports;      /* RVA of the import descriptors, 0 for none */
  uint32_t relocs;       /* RVA and size of the base relocation blocks, 0 for none */
  uint32_t relocs_size;
  uint32_t tls;          /* RVA of the TLS directory, 0 for none */
  uint32_t pdata;        /* RVA and size of the function table (unwind data), 0 for none */
  uint32_t pdata_size;
  uint32_t props;        /* the LZMA properties byte: (pb * 5 + lp) * 9 + lc */
} PackedHeader;

uint32_t qz_crc32(uint32_t crc, const uint8_t* data, size_t size);

/* The checksum the header should carry for `image` (decoded_size bytes). */
uint32_t qz_packed_checksum(const PackedHeader* header, const uint8_t* image);

/* The number of LZMA probabilities to allocate, or 0 when the header (read
   from a payload of `payload_size` bytes) cannot be right: a stream longer
   than the payload, an image of 0 bytes or above QZ_PACKED_MAX_IMAGE, more
   decoded bytes than the image holds, properties out of range. */
size_t qz_packed_prob_count(const PackedHeader* header, size_t payload_size);

/* Decodes the payload into `image` (image_size bytes, zero-filled), undoes the
   x86 filter and checks the checksum. Returns 1 when the image is whole. The
   header must have passed qz_packed_prob_count. */
int qz_unpack_image(const PackedHeader* header, uint8_t* image, uint16_t* probs);

/* Applies the image's base relocations for a load at `base` instead of the
   linked image_base. */
void qz_relocate_image(const PackedHeader* header, uint8_t* image, uint64_t base);

#ifdef __cplusplus
}
#endif
