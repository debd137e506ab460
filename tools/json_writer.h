// The JSON pieces that inspect prints: strings with every byte outside
// printable ASCII escaped as \u00XX, and floats in "%.9g" where JSON has a
// number for them (NaN and the infinities become the strings "nan", "-nan",
// "inf" and "-inf").
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/tool_command.h"

namespace qz::tool {

inline void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : text) {
    uint8_t b = uint8_t(ch);
    if (b == '"' || b == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (b < 0x20 || b >= 0x7F) {
      out += "\\u00";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    } else {
      out.push_back(ch);
    }
  }
  out.push_back('"');
}

inline void append_json_float(std::string& out, float value) {
  if (std::isfinite(value)) {
    out += format_float(value);
  } else {
    out.push_back('"');
    out += format_float(value);  // "nan", "-nan", "inf" or "-inf"
    out.push_back('"');
  }
}

inline void append_json_uint(std::string& out, uint64_t value) { out += std::to_string(value); }

}  // namespace qz::tool
