// A call of generated code from hand-written assembly that fills every
// register a caller expects kept with a known value, then reports what the
// registers hold afterwards. Compiled code around an ordinary call could not
// show a lost register: it would not know to look.
#pragma once

#include <cstdint>

namespace qz::testing {

// The registers checked, in the order of `after`, and their sentinels.
// rsi and rdi are here because a Windows caller expects them kept.
constexpr int kSentinelCount = 8;
constexpr const char* kSentinelRegisters[kSentinelCount] = {"rbx", "rbp", "r12", "r13",
                                                            "r14", "r15", "rsi", "rdi"};
constexpr uint64_t kSentinels[kSentinelCount] = {
    0x1111111111111111, 0x2222222222222222, 0x3333333333333333, 0x4444444444444444,
    0x5555555555555555, 0x6666666666666666, 0x7777777777777777, 0x8888888888888888};

// Calls `code` as a function of the platform's own convention, with the
// sentinels loaded, and stores the registers' values after the call.
void call_with_sentinels(const void* code, uint64_t after[kSentinelCount]);

}  // namespace qz::testing
