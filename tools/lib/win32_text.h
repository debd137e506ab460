// Texts for the wide-character Windows calls. The tools take their arguments
// and file names in the system's code page, as the C runtime hands them to
// main and as fopen reads them.
#pragma once

#include <windows.h>

#include <string>

namespace qz {

inline std::wstring wide_text(const std::string& text) {
  int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(n > 0 ? size_t(n) : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, out.data(), n);
  out.resize(out.size() - 1);              // the terminating NUL
  return out;
}

}  // namespace qz
