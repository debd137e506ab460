// Float-to-integer conversions of the system. Every one of them maps a value
// that the target cannot hold, and NaN, to 0, so none is undefined behaviour.
#pragma once

#include <cstdint>
#include <cstring>

namespace qz {

// Toward zero to a signed 64-bit integer; out of range or NaN gives 0.
inline int64_t trunc_to_i64(float x) {
  // -2^63 and 2^63 are exact floats; the range is [-2^63, 2^63).
  if (!(x >= -9223372036854775808.0f && x < 9223372036854775808.0f)) return 0;
  return static_cast<int64_t>(x);
}

// Toward zero to a signed 64-bit integer, keeping its low 32 bits.
inline uint32_t trunc_low32(float x) {
  return static_cast<uint32_t>(static_cast<uint64_t>(trunc_to_i64(x)));
}

// Toward zero to a signed 32-bit integer; out of range or NaN gives 0.
inline int32_t trunc_to_i32(float x) {
  if (!(x >= -2147483648.0f) || !(x < 2147483648.0f)) return 0;
  return static_cast<int32_t>(x);
}

// Toward zero to an unsigned 64-bit integer; NaN and values below 0 give 0,
// values from 2^64 on give the largest one.
inline uint64_t saturate_to_u64(double x) {
  if (!(x > 0.0)) return 0;
  if (!(x < 18446744073709551616.0)) return UINT64_MAX;   // 2^64 is an exact double
  return static_cast<uint64_t>(x);
}

inline uint32_t float_bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

inline float bits_float(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

}  // namespace qz
