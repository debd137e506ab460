/* Undoes the x86 call/jump filter (the BCJ filter of the LZMA SDK and xz):
   the packer turns the relative targets of E8/E9 instructions into absolute
   ones, which repeat and so compress better; this turns them back. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Filters `data` in place as one whole buffer that starts at position 0. */
void qz_x86_unfilter(uint8_t* data, size_t size);

#ifdef __cplusplus
}
#endif
