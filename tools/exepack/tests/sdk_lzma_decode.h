#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the SDK's decoder fills all of `dst` from `src`. */
int sdk_lzma_decode(const uint8_t* src, size_t src_len, uint8_t* dst, size_t dst_len, unsigned props);

#ifdef __cplusplus
}
#endif
