/*
 * QZ_HAVE_EMBEDDED decides at compile time whether callers get project bytes.
 */
#include "tools/embedded_hook.h"

#if QZ_HAVE_EMBEDDED
#include "content/embedded_project.h"
#endif

namespace qz::tool {

std::span<const uint8_t> embedded_blob() {
#if QZ_HAVE_EMBEDDED
  return embedded_project_blob();
#else
  // An empty span makes `preview` demand FILE.
  return {};
#endif
}

}  // namespace qz::tool
