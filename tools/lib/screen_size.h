// The "WxH" size of the tools' off-screen screen.
#pragma once

#include <string_view>

namespace qz {

constexpr int kMaxScreenSide = 16384;      // pixels; what GL drivers offer at most

// Parses "1920x1080"; false unless both sides are whole numbers from 1 to
// kMaxScreenSide.
bool parse_screen_size(std::string_view text, int& width, int& height);

}  // namespace qz
