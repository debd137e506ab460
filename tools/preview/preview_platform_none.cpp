// The preview's platform seam where the preview has no window yet (the
// Windows build): the command is there and says so.
#include "common/fatal.h"
#include "tools/preview/preview_platform.h"

namespace qz::preview {

std::unique_ptr<PreviewWindow> open_preview_window(const std::string&, int, int) {
  fatal("preview: this build has no preview window yet; the preview runs on Linux");
}

std::unique_ptr<PreviewAudio> open_preview_audio(PreviewMusic&) { return nullptr; }

}  // namespace qz::preview
