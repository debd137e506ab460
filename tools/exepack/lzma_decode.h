/* A raw LZMA decoder made small for the packed show's start-up stub: the whole
   output is one buffer (the dictionary is the output so far), and every read
   and write is checked against its buffer, so a corrupt stream only fails. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Probabilities (16 bits each) the decoder needs for lc + lp literal context bits. */
#define QZ_LZMA_PROB_COUNT(lc_plus_lp) (1846u + (0x300u << (lc_plus_lp)))

/* Decodes exactly `dst_len` bytes from the raw LZMA stream `src` whose
   properties byte is `props` ((pb * 5 + lp) * 9 + lc). `probs` holds
   QZ_LZMA_PROB_COUNT(lc + lp) entries. Returns 1 when the output was filled
   from within the input, 0 for a corrupt or short stream (the output is then
   undefined but nothing outside the buffers was touched). */
int qz_lzma_decode(const uint8_t* src, size_t src_len, uint8_t* dst, size_t dst_len,
                   unsigned props, uint16_t* probs);

#ifdef __cplusplus
}
#endif
