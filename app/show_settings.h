// The settings the show hands to the window shell and the GL context creator:
// one undecorated 1920x1080 fullscreen window with a 4.3 core context.
#pragma once

#include <cstdint>

namespace qz {

// The display mode the show asks for while it runs (pixels).
constexpr int kDisplayWidth = 1920;
constexpr int kDisplayHeight = 1080;

struct WindowSettings {
  const char* title = "quenzel";
  double width = 1920.0;                   // logical units, scaled by the HiDPI factor
  double height = 1080.0;
  double max_width = 1920.0;               // no minimum size
  double max_height = 1080.0;
  bool fullscreen = true;                  // on the first monitor; windowed when there is none
  bool decorations = false;                // no title bar, no border
  bool resizable = true;
  bool maximized = false;
  bool visible = true;
  bool always_on_top = false;
};

struct ContextSettings {
  int major_version = 4;                   // exactly 4.3, core profile, desktop OpenGL
  int minor_version = 3;
  bool core_profile = true;
  bool debug = false;
  int swap_interval = 1;                   // vertical sync; a refusal is not an error
  bool accelerated = true;                 // full acceleration required
  int colour_bits = 24;                    // 8 per channel
  int alpha_bits = 0;
  int depth_bits = 24;
  int stencil_bits = 8;
  int samples = 0;                         // no multisampling
  bool srgb = false;
  bool stereo = false;
  // Double buffering is left to the context creator; release behaviour is flush.
};

}  // namespace qz
