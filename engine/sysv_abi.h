// Run-time functions that generated code calls take their arguments in rdi,
// rsi, rdx, rcx, r8, r9 on every platform; on Windows the compiler has to be
// told, elsewhere it is the native convention already.
#pragma once

#if defined(_WIN32)
#define QZ_SYSV __attribute__((sysv_abi))
#else
#define QZ_SYSV
#endif
