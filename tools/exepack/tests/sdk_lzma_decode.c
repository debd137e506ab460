/* The LZMA SDK's own decoder (Debian's lzma-dev), the reference the small
   decoder is held to. */
#include <stdlib.h>

#include "LzmaDec.c"
#include "tools/exepack/tests/sdk_lzma_decode.h"

static void* sdk_alloc(void* p, size_t size) { (void)p; return malloc(size); }
static void sdk_free(void* p, void* address) { (void)p; free(address); }

int sdk_lzma_decode(const uint8_t* src, size_t src_len, uint8_t* dst, size_t dst_len, unsigned props) {
  ISzAlloc alloc = {sdk_alloc, sdk_free};
  /* The properties: lc/lp/pb, then a dictionary as large as the output (the
     small decoder's dictionary is the whole output). */
  Byte header[5] = {(Byte)props, (Byte)dst_len, (Byte)(dst_len >> 8), (Byte)(dst_len >> 16),
                    (Byte)(dst_len >> 24)};
  SizeT out = dst_len, in = src_len;
  ELzmaStatus status;
  SRes result = LzmaDecode(dst, &out, src, &in, header, 5, LZMA_FINISH_ANY, &status, &alloc);
  return result == SZ_OK && out == dst_len;
}
