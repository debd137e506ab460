/* The start-up stub as one translation unit, built with -fwhole-program: the
   compiler sees every function of the stub at once, inlines or drops each
   as it sees fit, and no object's padding stands between them. */
#include "tools/exepack/stub_win32.c"
#include "tools/exepack/packed_image.c"
#include "tools/exepack/lzma_decode.c"
#include "tools/exepack/x86_filter.c"
