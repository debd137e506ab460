// The build's exe packer: the show's linked image behind the start-up stub.
//
//   qz-exepack IMAGE.exe STUB.exe -o PACKED.exe [--lc N] [--lp N] [--pb N] [--dictionary BYTES]
//              [--unwind keep|drop]
//   qz-exepack --measure IMAGE.exe      the packed stream's size for each setting
//
// --unwind keep keeps the image's unwind data, which a program that throws
// C++ exceptions needs; by default the packed image has none.
//
// Every packed exe is unpacked again here, as the stub will, and compared
// with the image before it is written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/exepack/exe_packer.h"

namespace {

using qz::exepack::LzmaSettings;
using qz::exepack::PeFile;

int fail(const std::string& message) {
  std::fprintf(stderr, "qz-exepack: %s\n", message.c_str());
  return 1;
}

bool read_pe(const char* path, PeFile& pe, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::string("cannot read ") + path;
    return false;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  error = qz::exepack::parse_pe(std::move(bytes), pe);
  if (!error.empty()) error = std::string(path) + ": " + error;
  return error.empty();
}

// Every setting liblzma takes for LZMA1 (lc + lp at most 4), and a few
// dictionary sizes at the best of them.
int measure(const PeFile& pe) {
  std::vector<uint8_t> image = qz::exepack::packed_layout(pe, LzmaSettings{});
  while (!image.empty() && image.back() == 0) image.pop_back();
  std::printf("image %zu bytes\nlc lp pb dictionary stream\n", image.size());
  LzmaSettings best;
  size_t best_size = SIZE_MAX;
  for (unsigned pb = 0; pb <= 2; ++pb)
    for (unsigned lc = 0; lc <= 4; ++lc)
      for (unsigned lp = 0; lc + lp <= 4 && lp <= 2; ++lp) {
        LzmaSettings s;
        s.lc = lc, s.lp = lp, s.pb = pb;
        std::vector<uint8_t> stream;
        std::string error = qz::exepack::compress(image, s, stream);
        if (!error.empty()) return fail(error);
        std::printf("%u %u %u image %zu\n", lc, lp, pb, stream.size());
        if (stream.size() < best_size) best = s, best_size = stream.size();
      }
  for (uint32_t dictionary : {1u << 16, 1u << 17, 1u << 18}) {
    LzmaSettings s = best;
    s.dictionary = dictionary;
    std::vector<uint8_t> stream;
    qz::exepack::compress(image, s, stream);
    std::printf("%u %u %u %u %zu\n", s.lc, s.lp, s.pb, dictionary, stream.size());
  }
  std::printf("best: --lc %u --lp %u --pb %u (%zu bytes)\n", best.lc, best.lp, best.pb, best_size);
  return 0;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  return !out.fail();
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  if (argc == 3 && std::strcmp(argv[1], "--measure") == 0) {
    PeFile pe;
    return read_pe(argv[2], pe, error) ? measure(pe) : fail(error);
  }
  const char* usage = "usage: qz-exepack IMAGE.exe STUB.exe -o PACKED.exe [--lc N] [--lp N] [--pb N] "
                      "[--dictionary BYTES] [--unwind keep|drop] | --measure IMAGE.exe";
  if (argc < 5 || argc % 2 == 0 || std::strcmp(argv[3], "-o") != 0) return fail(usage);
  LzmaSettings settings;
  for (int i = 5; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--unwind") == 0) {
      settings.unwind = std::strcmp(argv[i + 1], "keep") == 0;
      if (!settings.unwind && std::strcmp(argv[i + 1], "drop") != 0) return fail(usage);
      continue;
    }
    char* end = nullptr;
    unsigned long value = std::strtoul(argv[i + 1], &end, 10);
    if (*argv[i + 1] == '\0' || *end != '\0') return fail(usage);
    if (std::strcmp(argv[i], "--lc") == 0) settings.lc = unsigned(value);
    else if (std::strcmp(argv[i], "--lp") == 0) settings.lp = unsigned(value);
    else if (std::strcmp(argv[i], "--pb") == 0) settings.pb = unsigned(value);
    else if (std::strcmp(argv[i], "--dictionary") == 0) settings.dictionary = uint32_t(value);
    else return fail(usage);
  }
  if (settings.lc > 4 || settings.lp > 4 || settings.lc + settings.lp > 4 || settings.pb > 4)
    return fail("lc and lp add up to at most 4, and pb is at most 4");
  PeFile image, stub;
  if (!read_pe(argv[1], image, error) || !read_pe(argv[2], stub, error)) return fail(error);
  qz::exepack::Packed packed;
  if (!(error = qz::exepack::pack(image, stub, settings, packed)).empty()) return fail(error);

  std::vector<uint8_t> unpacked;
  if (!(error = qz::exepack::unpack(packed.exe, image.image_base, unpacked)).empty())
    return fail("the packed exe does not unpack: " + error);
  if (unpacked != qz::exepack::packed_layout(image, settings))
    return fail("the packed exe unpacks to another image");
  if (!write_file(argv[4], packed.exe)) return fail(std::string("cannot write ") + argv[4]);
  return 0;
}
