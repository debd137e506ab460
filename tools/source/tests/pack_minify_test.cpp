// pack --minify on the small maker's project (tests/data/maker): only the
// shader records change, each into what the minifier makes of its file, and
// a shader the minifier cannot read stays as written with a warning at its
// own file and line, which "quiet" and --werror treat as every warning.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/source/blob_content.h"
#include "tools/source/pack_source.h"
#include "tools/source/packed_text.h"
#include "tools/source/shader_minify.h"
#include "tools/source/tests/test_support.h"

namespace qz::source {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const fs::path kFixture = QZ_MAKER_FIXTURE;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The fixture in `dir`, with `prepend` written before the source and
// `insert` after post.frag's first line; warnings name files from `dir` on.
PackResult pack_fixture(const TempDir& dir, bool minify, const std::string& prepend = "",
                        const std::string& insert = "", bool werror = false) {
  fs::copy(kFixture, dir.path(),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  dir.write("rings.qzp", prepend + read_text(kFixture / "rings.qzp"));
  std::string post = read_text(kFixture / "shaders/post.frag");
  dir.write("shaders/post.frag", post.insert(post.find('\n') + 1, insert));
  PackOptions options;
  options.minify = minify;
  options.werror = werror;
  std::string source = (dir.path() / "rings.qzp").string();
  PackResult r = pack_source(source, options);
  std::string prefix = source.substr(0, source.size() - std::string_view("rings.qzp").size());
  for (std::string& w : r.warnings)
    if (w.rfind(prefix, 0) == 0) w.erase(0, prefix.size());
  if (r.error.rfind(prefix, 0) == 0) r.error.erase(0, prefix.size());
  return r;
}

// A shader file as it packs: CR LF line ends and a closing zero byte.
std::vector<uint8_t> packed(const std::string& text) { return *to_packed_text(text); }

constexpr uint32_t kPostId = 5003;
bool is_shader(uint32_t id) { return id >= 5001 && id <= 5003; }

TEST(PackMinify, OnlyTheShaderRecordsChangeEachIntoItsMinifiedFile) {
  TempDir plain_dir, minified_dir;
  PackResult plain = pack_fixture(plain_dir, false);
  PackResult small = pack_fixture(minified_dir, true);
  ASSERT_TRUE(plain.ok() && small.ok()) << plain.error << small.error;
  EXPECT_TRUE(small.warnings.empty()) << small.warnings.front();
  EXPECT_LT(small.blob.size(), plain.blob.size());

  BlobContent before = decode_blob(plain.blob), after = decode_blob(small.blob);
  ASSERT_EQ(after.assets.size(), before.assets.size());
  int shaders = 0;
  for (size_t i = 0; i < after.assets.size(); ++i) {
    const AssetRecord& a = after.assets[i];
    const AssetRecord& b = before.assets[i];
    ASSERT_EQ(a.id, b.id);
    if (!is_shader(a.id)) {
      EXPECT_EQ(a.data, b.data) << "record " << i;
      continue;
    }
    ++shaders;
    const char* file = a.id == 5001 ? "quad.vert" : a.id == 5002 ? "rings.frag" : "post.frag";
    MinifiedShader m = minify_shader(read_text(kFixture / "shaders" / file));
    ASSERT_TRUE(m.minified()) << file << ": " << m.warnings[0].text;
    EXPECT_EQ(a.data, packed(m.text)) << file;
  }
  EXPECT_EQ(shaders, 4);  // quad.vert twice: once for each program
  // The op program, the names and the timeline are the source's own.
  after.assets = before.assets;
  EXPECT_EQ(encode_blob(after), plain.blob);
}

TEST(PackMinify, AShaderItCannotReadIsPackedAsWrittenWithAWarningAtItsLine) {
  const std::string macro = "#define GLOW(x) ((x) * glow)\n";
  const std::string warning =
      "shaders/post.frag:2: warning: macro 'GLOW' has arguments: the shader is packed as written "
      "[unminified-shader]";
  struct Row {
    const char* what;
    std::string prepend;
    bool minify;
    bool werror;
    std::vector<std::string> warnings;
    std::string error;
  };
  const Row rows[] = {
      {"minified", "", true, false, {warning}, ""},
      {"not minified: no word of it", "", false, false, {}, ""},
      {"quiet for this file", "quiet unminified-shader post_frag\n", true, false, {}, ""},
      {"quiet for another file", "quiet unminified-shader rings_frag\n", true, false, {warning},
       ""},
      {"quiet for every file", "quiet unminified-shader\n", true, false, {}, ""},
      {"--werror", "", true, true, {warning}, "rings.qzp: 1 warning, which --werror makes errors"},
  };
  TempDir plain_dir;
  PackResult plain = pack_fixture(plain_dir, false, "", macro);
  ASSERT_TRUE(plain.ok()) << plain.error;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    // The source's own lines move by the prepended one; the shader's do not.
    PackResult r = pack_fixture(dir, row.minify, row.prepend, macro, row.werror);
    EXPECT_EQ(r.warnings, row.warnings);
    EXPECT_EQ(r.error, row.error);
    if (!row.error.empty()) {
      EXPECT_TRUE(r.blob.empty());
      continue;
    }
    // The unread shader is the plain pack's record byte for byte; the
    // others are still minified.
    BlobContent content = decode_blob(r.blob), reference = decode_blob(plain.blob);
    ASSERT_EQ(content.assets.size(), reference.assets.size());
    for (size_t i = 0; i < content.assets.size(); ++i) {
      uint32_t id = content.assets[i].id;
      bool same = content.assets[i].data == reference.assets[i].data;
      EXPECT_EQ(same, !row.minify || !is_shader(id) || id == kPostId) << "record " << i;
    }
  }
}

// A shader given as bytes has no file: its warning stands at the op's line
// and names the record's id, which "quiet" takes as the name.
TEST(PackMinify, AShaderWithoutAFileIsNamedByItsRecord) {
  const std::string shader = "bytes(23 64 65 66 69 6e 65 20 46 28 78 29 20 78 0d 0a 00)@7001";
  std::string source = read_text(kFixture / "rings.qzp");
  source.replace(source.find("program quad_vert post_frag"), 27, "program quad_vert " + shader);
  for (bool quiet : {false, true}) {
    TempDir dir;
    fs::copy(kFixture, dir.path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    dir.write("rings.qzp", source + (quiet ? "quiet unminified-shader 7001\n" : ""));
    PackOptions options;
    options.minify = true;
    PackResult r = pack_source((dir.path() / "rings.qzp").string(), options);
    ASSERT_TRUE(r.ok()) << r.error;
    std::vector<std::string> expected;
    if (!quiet)
      expected = {(dir.path() / "rings.qzp").string() +
                  ":39: warning: asset 7001, line 1: macro 'F' has arguments: the shader is "
                  "packed as written [unminified-shader]"};
    EXPECT_EQ(r.warnings, expected);
  }
}

}  // namespace
}  // namespace qz::source
