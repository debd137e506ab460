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
// with the image before it is written, whole or not at all.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/message_text.h"
#include "tools/exepack/exe_packer.h"
#include "tools/exepack/pe_format.h"
#include "tools/lib/output_file.h"

namespace {

using qz::exepack::LzmaSettings;
using qz::exepack::PeFile;

int fail(const std::string& message) {
  std::fprintf(stderr, "qz-exepack: %s\n", message.c_str());
  return 1;
}

// Reads a regular file of at most the largest image whole. It is opened
// without waiting (a FIFO put in its place is never waited on) and held to
// its size as it stood when opened, so a device or a growing file ends at
// once; "" or why not.
std::string read_bounded(const char* path, std::vector<uint8_t>& bytes) {
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct stat info;
  std::string why;
  if (::fstat(fd, &info) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    why = "not a regular file";
  } else if (uint64_t(info.st_size) > QZ_PACKED_MAX_IMAGE) {
    why = std::to_string(info.st_size) + " bytes, more than the limit of " +
          std::to_string(QZ_PACKED_MAX_IMAGE);
  } else {
    // One byte more than the size: a file that grows meanwhile is seen to.
    bytes.assign(size_t(info.st_size) + 1, 0);
    size_t got = 0;
    while (got < bytes.size()) {
      ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        why = std::strerror(errno);
        break;
      }
      if (n == 0) break;
      got += size_t(n);
    }
    if (why.empty() && got > size_t(info.st_size)) why = "the file grew while it was read";
    bytes.resize(got);
  }
  ::close(fd);
  return why;
}

bool read_pe(const char* path, PeFile& pe, std::string& error) {
  std::vector<uint8_t> bytes;
  if (std::string why = read_bounded(path, bytes); !why.empty()) {
    error = "cannot read " + qz::message_name(path) + ": " + why;
    return false;
  }
  error = qz::exepack::parse_pe(std::move(bytes), pe);
  if (!error.empty()) error = qz::message_name(path) + ": " + error;
  return error.empty();
}

// A decimal number of at most 64 bits, nothing around it.
bool parse_number(const char* text, uint64_t& value) {
  const char* end = text + std::strlen(text);
  auto [stop, ec] = std::from_chars(text, end, value);
  return *text != '\0' && ec == std::errc() && stop == end;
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
  // Each number is held to its range before it is narrowed.
  const LzmaSettings defaults;
  uint64_t lc = defaults.lc, lp = defaults.lp, pb = defaults.pb, dictionary = defaults.dictionary;
  bool unwind = defaults.unwind;
  for (int i = 5; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--unwind") == 0) {
      unwind = std::strcmp(argv[i + 1], "keep") == 0;
      if (!unwind && std::strcmp(argv[i + 1], "drop") != 0) return fail(usage);
      continue;
    }
    uint64_t value = 0;
    if (!parse_number(argv[i + 1], value)) return fail(usage);
    if (std::strcmp(argv[i], "--lc") == 0) lc = value;
    else if (std::strcmp(argv[i], "--lp") == 0) lp = value;
    else if (std::strcmp(argv[i], "--pb") == 0) pb = value;
    else if (std::strcmp(argv[i], "--dictionary") == 0) dictionary = value;
    else return fail(usage);
  }
  if (lc > 4 || lp > 4 || lc + lp > 4 || pb > 4)
    return fail("lc and lp add up to at most 4, and pb is at most 4");
  if (dictionary > UINT32_MAX) return fail("the dictionary is at most 4294967295 bytes");
  LzmaSettings settings;
  settings.lc = unsigned(lc);
  settings.lp = unsigned(lp);
  settings.pb = unsigned(pb);
  settings.dictionary = uint32_t(dictionary);
  settings.unwind = unwind;
  // The output replaces neither input, and a link there is refused.
  qz::protect_input(argv[1]);
  qz::protect_input(argv[2]);
  qz::check_output_target(argv[4]);
  PeFile image, stub;
  if (!read_pe(argv[1], image, error) || !read_pe(argv[2], stub, error)) return fail(error);
  qz::exepack::Packed packed;
  if (!(error = qz::exepack::pack(image, stub, settings, packed)).empty()) return fail(error);

  std::vector<uint8_t> unpacked;
  if (!(error = qz::exepack::unpack(packed.exe, image.image_base, unpacked)).empty())
    return fail("the packed exe does not unpack: " + error);
  if (unpacked != qz::exepack::packed_layout(image, settings))
    return fail("the packed exe unpacks to another image");
  qz::write_whole_file(argv[4], std::string_view(reinterpret_cast<const char*>(packed.exe.data()),
                                                 packed.exe.size()));
  return 0;
}
