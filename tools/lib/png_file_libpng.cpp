// PNG files through libpng's simplified API.
#include <png.h>

#include <string>

#include "common/fatal.h"
#include "common/message_text.h"
#include "tools/lib/output_file.h"
#include "tools/lib/png_file.h"

namespace qz {

void write_png(const std::string& path, const RgbImage& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(image.width);
  png.height = png_uint_32(image.height);
  png.format = PNG_FORMAT_RGB;
  // libpng's fast setting: the same pixels in files about 1.4 times larger,
  // compressed five times faster (0.08 s instead of 0.40 s for a 1920 x 1080
  // frame of the show), which was most of a still's time and of a capture's.
  png.flags = PNG_IMAGE_FLAG_FAST;
  if (image.pixels.size() != size_t(image.width) * size_t(image.height) * 3)
    fatal("cannot write " + message_name(path) + ": the image has the wrong number of pixels");
  OutputFile file(path);
  if (png_image_write_to_stdio(&png, file.stream(), 0, image.pixels.data(), image.width * 3,
                               nullptr) == 0)
    file.fail(png.message);
  file.commit();
}

RgbImage read_png(const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0)
    fatal("cannot read " + message_name(path) + ": " + png.message);
  png.format = PNG_FORMAT_RGB;
  RgbImage image;
  image.width = int(png.width);
  image.height = int(png.height);
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  if (png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr) == 0)
    fatal("cannot read " + message_name(path) + ": " + png.message);
  return image;
}

}  // namespace qz
