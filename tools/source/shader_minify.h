// The shader minifier of pack --minify: GLSL text made smaller for the blob
// without changing what it computes. Comments and white space go, literals
// take their shortest exact form, and the shader's own names (functions,
// variables, parameters, struct types and members) become one or two
// letters. Uniforms, stage inputs and outputs, preprocessor names and GLSL
// built-ins keep their names, so the program links and the engine finds its
// uniforms as before.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qz::source {

// Why a shader stayed as written: the shader's line (1-based) and the reason.
struct MinifyWarning {
  int line = 0;
  std::string text;
};

struct MinifiedShader {
  std::string text;                     // the minified shader; the input itself after a warning
  std::vector<MinifyWarning> warnings;  // empty when the shader was minified

  bool minified() const { return warnings.empty(); }
};

// Minifies the shader `text` (LF or CR LF line ends). A shader the minifier
// cannot read safely (a macro with arguments, an #if whose branches do not
// each hold whole statements, a character that is no GLSL token, ...) comes
// back unchanged with the reason at its line; it is never broken.
MinifiedShader minify_shader(std::string_view text);

}  // namespace qz::source
