// The engine's named numbers: the viewport, "TIME", and whatever ops store.
// Names are unique; a table only grows and keeps creation order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

// The drawable area in pixels, which the shell publishes before every frame
// and the screen's framebuffer binding reads.
inline constexpr std::string_view kViewportX = "viewport.x";
inline constexpr std::string_view kViewportY = "viewport.y";
inline constexpr std::string_view kViewportW = "viewport.w";
inline constexpr std::string_view kViewportH = "viewport.h";

enum class VarKind : uint32_t { Float = 0, Int = 1 };

struct Variable {
  std::string name;  // compared by length and bytes
  VarKind kind = VarKind::Float;
  uint32_t value = 0;  // float bits, or a 32-bit integer
};

class VariableTable {
 public:
  // The first variable with exactly these bytes, or null.
  const Variable* find(std::string_view name) const;

  // The value as a float (an integer read as unsigned), or `fallback`.
  float get_float(std::string_view name, float fallback) const;

  // Create the variable when missing, else overwrite it (and its kind).
  void set_float(std::string_view name, float value);
  void set_int(std::string_view name, uint32_t value);

  const std::vector<Variable>& variables() const { return variables_; }

 private:
  // Position of the first variable with exactly these bytes, or the count.
  size_t index_of(std::string_view name) const;
  Variable& find_or_append(std::string_view name);
  std::vector<Variable> variables_;
};

// Publishes a drawable area of `width` x `height` pixels at the origin
// through `target`: the variable table itself or the shell's engine seam.
template <class Target>
void publish_viewport(Target& target, float width, float height) {
  target.set_float(kViewportX, 0.0f);
  target.set_float(kViewportY, 0.0f);
  target.set_float(kViewportW, width);
  target.set_float(kViewportH, height);
}

}  // namespace qz
