// decode_png with the Windows Imaging Component, through COM
// (png_load_wic.cpp prints the show's lines around it). The only file that
// includes the imaging and shell headers.
#include <shlwapi.h>
#include <wincodec.h>
#include <windows.h>

#include <cstring>

#include "funcs/png_decode.h"

namespace qz {

namespace {

bool g_com_initialised = false;

// {317d06e8-5f24-433d-bdf7-79ce68d8abc2}
const CLSID kWicFactory2 = {
    0x317d06e8, 0x5f24, 0x433d, {0xbd, 0xf7, 0x79, 0xce, 0x68, 0xd8, 0xab, 0xc2}};
// {ec5ec8a9-c395-4314-9c77-54d7a935ff70}
const IID kWicFactoryIid = {
    0xec5ec8a9, 0xc395, 0x4314, {0x9c, 0x77, 0x54, 0xd7, 0xa9, 0x35, 0xff, 0x70}};
// {3cc4a650-a527-4d37-a916-3142c7ebedba}
const GUID kPrgba32 = {
    0x3cc4a650, 0xa527, 0x4d37, {0xa9, 0x16, 0x31, 0x42, 0xc7, 0xeb, 0xed, 0xba}};

// The size that a PNG's IHDR chunk claims, read before WIC sees the data:
// WIC sizes its buffers from it, and a header can claim anything. False when
// the bytes do not start with a PNG signature and an IHDR.
bool read_header_size(const uint8_t* data, uint32_t length, uint32_t& width, uint32_t& height) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  static constexpr uint8_t kIhdr[4] = {'I', 'H', 'D', 'R'};
  // signature (8), chunk length (4), "IHDR" (4), width (4), height (4)
  if (length < 24 || std::memcmp(data, kSignature, 8) != 0 || std::memcmp(data + 12, kIhdr, 4) != 0)
    return false;
  auto big_endian = [&](uint32_t at) {
    return uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 |
           uint32_t(data[at + 3]);
  };
  width = big_endian(16);
  height = big_endian(20);
  return true;
}

// WICConvertBitmapSource, looked up when it is first needed: an import
// would keep a system without WindowsCodecs.dll from starting the program at
// all, where now only the decoding fails. Null when it is not there.
using ConvertBitmapSource = HRESULT(WINAPI*)(REFWICPixelFormatGUID, IWICBitmapSource*,
                                             IWICBitmapSource**);

ConvertBitmapSource g_convert = nullptr;
bool g_convert_looked_up = false;

ConvertBitmapSource convert_bitmap_source() {
  if (!g_convert_looked_up) {
    g_convert_looked_up = true;
    HMODULE codecs = LoadLibraryW(L"windowscodecs.dll");
    if (codecs != nullptr) {
      g_convert = reinterpret_cast<ConvertBitmapSource>(
          reinterpret_cast<void*>(GetProcAddress(codecs, "WICConvertBitmapSource")));
    }
  }
  return g_convert;
}

// Frame 0 in premultiplied RGBA into the image; any failing step leaves it
// at 0 x 0.
PngDecode decode_frame(IWICBitmapDecoder* decoder, DecodedImage& image) {
  PngDecode result;
  IWICBitmapFrameDecode* frame = nullptr;
  if (FAILED(decoder->GetFrame(0, &frame))) return result;
  IWICBitmapSource* converted = nullptr;
  ConvertBitmapSource convert = convert_bitmap_source();
  if (convert != nullptr && SUCCEEDED(convert(kPrgba32, frame, &converted))) {
    UINT width = 0, height = 0;
    if (SUCCEEDED(converted->GetSize(&width, &height))) {
      if (!image_size_ok(width, height)) {
        result = {PngDecode::Kind::Refused, width, height};
      } else {
        uint64_t bytes = uint64_t(width) * height * 4;
        if (bytes > image.pixels.size()) image.pixels.resize(bytes, 0);
        if (SUCCEEDED(
                converted->CopyPixels(nullptr, width * 4, UINT(bytes), image.pixels.data()))) {
          image.width = width;
          image.height = height;
          result = {PngDecode::Kind::Decoded, width, height};
        }
      }
    }
    converted->Release();
  }
  frame->Release();
  return result;
}

}  // namespace

PngDecode decode_png(DecodedImage& image, const uint8_t* data, uint32_t length) {
  IStream* stream = SHCreateMemStream(data, length);
  if (!g_com_initialised) {
    CoInitialize(nullptr);
    g_com_initialised = true;
  }
  IWICImagingFactory* factory = nullptr;
  HRESULT hr = CoCreateInstance(kWicFactory2, nullptr, CLSCTX_INPROC_SERVER, kWicFactoryIid,
                                reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) {
    if (stream != nullptr) stream->Release();
    return {PngDecode::Kind::NoDecoder, 0, 0, static_cast<uint32_t>(hr)};
  }
  // An absurd size in the header is refused before WIC sizes anything by it.
  PngDecode result;
  uint32_t width = 0, height = 0;
  IWICBitmapDecoder* decoder = nullptr;
  if (stream != nullptr && read_header_size(data, length, width, height) &&
      !image_size_ok(width, height)) {
    result = {PngDecode::Kind::Refused, width, height};
  } else if (stream != nullptr &&
             SUCCEEDED(factory->CreateDecoderFromStream(
                 stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder))) {
    result = decode_frame(decoder, image);
    decoder->Release();
  }
  factory->Release();
  if (stream != nullptr) stream->Release();
  return result;
}

}  // namespace qz
