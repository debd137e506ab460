// PNG files through the Windows Imaging Component. WIC's PNG encoder takes
// BGR rows, so pixels are swapped on the way in and out.
#include <wincodec.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "common/fatal.h"
#include "common/message_text.h"
#include "tools/lib/output_file.h"
#include "tools/lib/png_file.h"
#include "tools/lib/win32_text.h"

namespace qz {
namespace {

// `what` is the verb that follows "cannot", and `step` names the stage that broke. With "read",
// "decoding" and E_FAIL the message ends in "decoding failed (HRESULT 0x80004005)". The call does
// not return, so callers go on after their check without an else. The code needs 11 bytes with its
// terminator and fits the buffer.
[[noreturn]] void fail(const char* what, const std::string& path, const char* step, HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(hr));
  fatal(std::string("cannot ") + what + " " + message_name(path) + ": " + step + " failed (HRESULT " + code +
        ")");
}

// Releases a COM object when it goes out of scope.
template <class T>
struct ComRef {
  // Holds one reference, given back once by the destructor; copying is deleted because two holders
  // would release it twice.
  T* p = nullptr;
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    if (p != nullptr) p->Release();
  }
  T* operator->() const { return p; }
  // For calls that store a new reference here. An object already held is not released first, so
  // pass only an empty ComRef.
  T** out() { return &p; }
};

// RGB <-> BGR: the same swap both ways.
void swap_red_blue(std::vector<uint8_t>& pixels) {
  // Adding to `at` rather than subtracting from the size keeps an empty vector from wrapping
  // round. Six bytes give swaps at 0 and 3, and an incomplete last triple would stay as it is.
  for (size_t at = 0; at + 2 < pixels.size(); at += 3) std::swap(pixels[at], pixels[at + 2]);
}

// COM for this thread (once; a second call only counts up) and the factory.
void open_factory(ComRef<IWICImagingFactory>& factory, const char* what,
                  const std::string& path) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, reinterpret_cast<void**>(factory.out()));
  if (FAILED(hr)) fail(what, path, "the imaging factory", hr);
}

// Encodes `image` into the file `file`; errors name `path`. Every COM object
// is released on return, so the file is closed then.
void encode_png(const std::string& path, const std::string& file, const RgbImage& image) {
  // Locals go in reverse order of declaration: frame, encoder, stream, factory. The stream thus
  // outlives the two objects that write through it, so keep this order.
  ComRef<IWICImagingFactory> factory;
  open_factory(factory, "write", path);
  ComRef<IWICStream> stream;
  HRESULT hr = factory->CreateStream(stream.out());
  if (FAILED(hr)) fail("write", path, "the stream", hr);
  hr = stream->InitializeFromFilename(wide_text(file).c_str(), GENERIC_WRITE);
  if (FAILED(hr)) fail("write", path, "opening the file", hr);
  ComRef<IWICBitmapEncoder> encoder;
  hr = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out());
  if (FAILED(hr)) fail("write", path, "the PNG encoder", hr);
  hr = encoder->Initialize(stream.p, WICBitmapEncoderNoCache);
  if (FAILED(hr)) fail("write", path, "the PNG encoder", hr);
  ComRef<IWICBitmapFrameEncode> frame;
  hr = encoder->CreateNewFrame(frame.out(), nullptr);
  // Each step runs only if the one before succeeded, so `hr` keeps the first failure for the
  // single check below.
  if (SUCCEEDED(hr)) hr = frame->Initialize(nullptr);
  if (SUCCEEDED(hr)) hr = frame->SetSize(UINT(image.width), UINT(image.height));
  if (FAILED(hr)) fail("write", path, "the frame", hr);
  // SetPixelFormat also writes to its argument: the encoder puts there the format it will really
  // use, and may report success with another one. Going on then would have the BGR bytes read in
  // the wrong layout. In that case `hr` holds a success code, so E_FAIL is reported instead.
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  hr = frame->SetPixelFormat(&format);
  if (FAILED(hr) || format != GUID_WICPixelFormat24bppBGR)
    fail("write", path, "the 24-bit pixel format", FAILED(hr) ? hr : E_FAIL);
  // The caller's image is const, so the swap works on a copy.
  std::vector<uint8_t> bgr = image.pixels;
  swap_red_blue(bgr);
  // Rows are packed without padding: 1920 pixels make 5760 bytes. write_png has checked the pixel
  // count, so stride times height is exactly the buffer's size.
  UINT stride = UINT(image.width) * 3;
  hr = frame->WritePixels(UINT(image.height), stride, UINT(bgr.size()), bgr.data());
  // The frame must be committed before the encoder, whose commit finishes the file.
  if (SUCCEEDED(hr)) hr = frame->Commit();
  if (SUCCEEDED(hr)) hr = encoder->Commit();
  if (FAILED(hr)) fail("write", path, "writing the pixels", hr);
}

}  // namespace

void write_png(const std::string& path, const RgbImage& image) {
  // The sides are widened before they are multiplied, so the product is not computed in int. A
  // 1920 x 1080 image needs 6220800 bytes. Checking before the OutputFile exists means that a bad
  // image starts no file.
  if (image.pixels.size() != size_t(image.width) * size_t(image.height) * 3)
    fatal("cannot write " + message_name(path) + ": the image has the wrong number of pixels");
  // Written under a temporary name beside the target, renamed once whole.
  OutputFile file(path);
  // A failed step does not return, so commit is reached only after a complete encode.
  encode_png(path, file.temporary_path(), image);
  file.commit();
}

RgbImage read_png(const std::string& path) {
  ComRef<IWICImagingFactory> factory;
  open_factory(factory, "read", path);
  ComRef<IWICBitmapDecoder> decoder;
  HRESULT hr = factory->CreateDecoderFromFilename(wide_text(path).c_str(), nullptr, GENERIC_READ,
                                                  WICDecodeMetadataCacheOnDemand, decoder.out());
  if (FAILED(hr)) fail("read", path, "decoding", hr);
  ComRef<IWICBitmapFrameDecode> frame;
  hr = decoder->GetFrame(0, frame.out());
  if (FAILED(hr)) fail("read", path, "the first frame", hr);
  // Palette, grey or 16-bit sources all come out of this conversion as three bytes a pixel, so the
  // code below handles one layout only.
  ComRef<IWICBitmapSource> bgr;
  hr = WICConvertBitmapSource(GUID_WICPixelFormat24bppBGR, frame.p, bgr.out());
  if (FAILED(hr)) fail("read", path, "the conversion to 24-bit", hr);
  UINT width = 0, height = 0;
  hr = bgr->GetSize(&width, &height);
  if (FAILED(hr)) fail("read", path, "the size", hr);
  // CopyPixels takes the buffer size as a 32-bit number, so the product is made in 64 bits and
  // refused beyond that. 40000 x 40000 would need 4800000000 bytes, over the limit of 4294967295.
  // The bound also keeps `width * 3` below from overflowing.
  uint64_t bytes = uint64_t(width) * height * 3;
  if (bytes > 0xFFFFFFFFu) fatal("cannot read " + message_name(path) + ": the image is too large");
  RgbImage image;
  image.width = int(width);
  image.height = int(height);
  image.pixels.resize(size_t(bytes));
  // A null rectangle means the whole image; the stride leaves no padding, as RgbImage expects.
  hr = bgr->CopyPixels(nullptr, width * 3, UINT(bytes), image.pixels.data());
  if (FAILED(hr)) fail("read", path, "the pixels", hr);
  swap_red_blue(image.pixels);
  return image;
}

}  // namespace qz
