// Every input that once crashed quenzel-tool, made it use unbounded memory
// or time, or let it read or write outside its folders, run through the
// tool as a user runs it: each now ends with its one message line and
// status 1 (or works, where that is the fix). The tool's path is argument 1.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "funcs/tests/op_bytes.h"
#include "project/tests/blob_builder.h"
#include "tools/tests/run_tool.h"

namespace {

namespace fs = std::filesystem;
using namespace qz::test;

std::string g_tool;

// One folder per run for every input of the table.
class Regressions : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : P_tmpdir) + "/qz-regressions-XXXXXX";
    dir = ::mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string put(const std::string& name, const Bytes& bytes) {
    std::string path = dir + "/" + name;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));
    return path;
  }
  std::string put_text(const std::string& name, const std::string& text) {
    return put(name, Bytes(text.begin(), text.end()));
  }

  std::string dir;
};

Bytes blob_of_ops(const Bytes& ops) { return project_blob({ops_section(ops)}); }
Bytes blob_with_assets(const Bytes& ops, const std::vector<AssetRecord>& assets) {
  return project_blob({ops_section(ops), assets_section(assets)});
}
Bytes repeat(const Bytes& part, size_t times) {
  Bytes out;
  for (size_t i = 0; i < times; ++i) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A PNG signature and header announcing w x h 8-bit RGBA, then `rest`. The
// budget reads only lengths and the header, before any decoder runs.
Bytes png_header(uint32_t w, uint32_t h, const Bytes& rest) {
  ByteWriter png;
  png.raw(hex("89 50 4E 47 0D 0A 1A 0A")).u32(13).raw({'I', 'H', 'D', 'R'}).u32(w).u32(h);
  png.raw(hex("08 06 00 00 00")).u32(0).raw(rest);
  return png.bytes;
}

struct Row {
  const char* finding;              // the finding it reproduces
  std::vector<std::string> args;    // "{dir}" stands for the fixture folder
  int status;
  std::string message;              // the whole standard error, "{dir}" as above
};

std::string expand(std::string s, const std::string& dir) {
  for (size_t at; (at = s.find("{dir}")) != std::string::npos;) s.replace(at, 5, dir);
  return s;
}

TEST_F(Regressions, EveryFindingEndsInItsOneLineMessage) {
  // C1 to C4: programs that passed inspect and jit, then crashed the show.
  put("c1.blob", hex("76726978000100004f50736500000002e000"));
  put("c1-sub.blob", blob_of_ops(cat({enter(), call(1), leave(), label(1), enter()})));
  put("c2.blob", blob_of_ops(cat({enter(), enter(), leave(), leave()})));
  put("c3.blob", hex("76726978000100004f50736500000006e0e2ffffe100"));
  put("c3-self.blob", blob_of_ops(cat({enter(), call(4), leave(), label(4), enter(), call(4),
                                       leave()})));
  put("c3-cycle.blob", blob_of_ops(cat({enter(), call(4), leave(), label(4), enter(), call(9),
                                        leave(), label(9), enter(), call(4), leave()})));
  put("c4.blob", hex("76726978000100004f507365000000020400"));
  put("c4-set.blob", blob_of_ops(set_float(0, 0)));
  // M1: tracks 0 and 65,535 over 60 s ask for a 3.8 GB sync table.
  put("m1.blob", project_blob({timeline_section(
                     {60.0f}, {{1, 0, 1.0f, false}, {1, 65535, 1.0f, false}}, {})}));
  // M2: a text chunk announcing 2.1 GB.
  Bytes text_bomb = png_header(64, 64, ByteWriter{}.u32(0x7E000019).raw({'t', 'E', 'X', 't'}).bytes);
  put("m2.blob", blob_with_assets(cat({enter(), texture(2, 1, 1), leave()}), {{1, text_bomb}}));
  // M3: sixteen textures of an 8192 x 8192 image.
  Bytes textures;
  for (uint16_t slot = 0; slot < 16; ++slot) textures = cat({textures, texture(slot, 1, 1)});
  put("m3.blob", blob_with_assets(cat({enter(), textures, leave()}), {{1, png_header(8192, 8192, {})}}));
  // M4: two 8192 x 8192 framebuffers of four half-float RGBA attachments.
  put("m4.blob", blob_with_assets(cat({enter(), framebuffer(1, 21, 21, {2, 2, 2, 2}),
                                       framebuffer(2, 21, 21, {2, 2, 2, 2}), leave()}),
                                  {{21, int_expr(8192)}}));
  // M5: an expression that pushes 65,537 values and pops one.
  Bytes pushes = cat({repeat(hex("01 00 00 00 01"), 65537), hex("FF")});
  put("m5.blob", blob_with_assets(cat({enter(), set_float(0, 1), leave()}), {{1, pushes}}));
  // H1: 600,000 labels, each without a frame.
  Bytes labels;
  for (uint32_t i = 0; i < 600000; ++i) {
    Bytes one = label(uint16_t(i));
    labels.insert(labels.end(), one.begin(), one.end());
  }
  put("h1.blob", blob_of_ops(cat({enter(), leave(), labels})));
  // H2: a FIFO as FILE (a reader would block on it for ever).
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
  // C6: a folder as SOURCE, and as a raw file of a source.
  fs::create_directories(dir + "/src/folder");
  put_text("src/folder.qzp", "file f 77 raw \"folder\"\nasset f\n");
  // Containment: a symlink out of the source folder.
  put_text("outside/secret.txt", "secret\n");
  fs::create_symlink("../outside/secret.txt", dir + "/src/link");
  put_text("src/link.qzp", "file f 77 raw \"link\"\nasset f\n");

  const std::string png = "{dir}/out.png";
  const Row rows[] = {
      {"C1 a frame left open", {"jit", "{dir}/c1.blob", "--program", "frame"}, 1,
       "op 0: the op program ends inside the frame opened at op 0\n"},
      {"C1 the op section ends inside a subroutine", {"jit", "{dir}/c1-sub.blob", "--program", "init"},
       1, "op 4: the op program ends inside the frame opened at op 4\n"},
      {"C1 as the show builds it", {"render", "{dir}/c1.blob", "--time", "1", "--size", "64x36",
       "-o", png}, 1, "op 0: the op program ends inside the frame opened at op 0\n"},
      {"C2 two open frames", {"jit", "{dir}/c2.blob", "--program", "frame"}, 1,
       "op 1: Enter inside the frame opened at op 0\n"},
      {"C3 a call of label 65535", {"jit", "{dir}/c3.blob", "--program", "frame"}, 1,
       "op 1: Call of label 65535, the entry routine's own label\n"},
      {"C3 a self-call", {"jit", "{dir}/c3-self.blob", "--program", "frame"}, 1,
       "op 5: Call of label 4 makes a cycle: 4 > 4\n"},
      {"C3 a call cycle", {"jit", "{dir}/c3-cycle.blob", "--program", "frame"}, 1,
       "op 9: Call of label 4 makes a cycle: 4 > 9 > 4\n"},
      {"C4 a Quad at top level", {"jit", "{dir}/c4.blob", "--program", "init"}, 1,
       "op 0: Quad outside a frame\n"},
      {"C4 a SetFloat at top level", {"jit", "{dir}/c4-set.blob", "--program", "init"}, 1,
       "op 0: SetFloat outside a frame\n"},
      {"C6 a folder as SOURCE", {"pack", "{dir}/src", "-o", "{dir}/x.blob"}, 1,
       "{dir}/src: cannot read: not a regular file\n"},
      {"C6 a folder as a raw file", {"pack", "{dir}/src/folder.qzp", "-o", "{dir}/x.blob"}, 1,
       "{dir}/src/folder.qzp:1: cannot read folder: not a regular file\n"},
      {"M1 inspect", {"inspect", "{dir}/m1.blob"}, 1,
       "sync table of 7201 rows x 65536 columns needs 3775463424 bytes, more than the limit of "
       "268435456\n"},
      {"M1 jit agrees", {"jit", "{dir}/m1.blob", "--program", "frame"}, 1,
       "sync table of 7201 rows x 65536 columns needs 3775463424 bytes, more than the limit of "
       "268435456\n"},
      {"M2 a PNG text chunk of 2.1 GB", {"render", "{dir}/m2.blob", "--time", "0", "--size", "64x36",
       "-o", png}, 1, "PNG chunk tEXt of 2113929241 bytes, more than the limit of 1048576\n"},
      {"M3 sixteen 8192 x 8192 textures", {"render", "{dir}/m3.blob", "--time", "0", "--size",
       "64x36", "-o", png}, 1,
       "a texture needs 268435456 bytes of GL storage, 268435456 are in use, the limit is "
       "268435456\n"},
      {"M4 two 8192 x 8192 framebuffers", {"render", "{dir}/m4.blob", "--time", "0", "--size",
       "64x36", "-o", png}, 1,
       "a framebuffer needs 2147483648 bytes of GL storage, 0 are in use, the limit is 268435456\n"},
      {"M5 an expression that leaves values behind", {"render", "{dir}/m5.blob", "--time", "0",
       "--size", "64x36", "-o", png}, 1, "expression stack full: 65536 values\n"},
      {"H1 600,000 labels", {"jit", "{dir}/h1.blob", "--program", "frame"}, 1,
       "op 2: Label 0 opens no frame\n"},
      {"H2 /dev/zero as FILE", {"inspect", "/dev/zero"}, 1,
       "cannot read /dev/zero: not a regular file\n"},
      {"H2 /dev/zero as SOURCE", {"pack", "/dev/zero", "-o", "{dir}/x.blob"}, 1,
       "/dev/zero: cannot read: not a regular file\n"},
      {"H2 a FIFO as FILE", {"jit", "{dir}/fifo", "--program", "frame"}, 1,
       "cannot read {dir}/fifo: not a regular file\n"},
      {"pack follows no symlink out of its folder", {"pack", "{dir}/src/link.qzp", "-o",
       "{dir}/x.blob"}, 1, "{dir}/src/link.qzp:1: path 'link' resolves outside the source's folder\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.finding);
    std::vector<std::string> args;
    for (const std::string& a : row.args) args.push_back(expand(a, dir));
    ToolRun r = run_tool(g_tool, args);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.err, expand(row.message, dir));
    EXPECT_EQ(r.out, "");
  }
}

// C5: 20,000 nested brackets overflowed the parser's stack.
TEST_F(Regressions, DeepBracketsInASourceAreRefused) {
  std::string source = put_text(
      "deep.qzp", "asset 1 = " + std::string(20000, '(') + "1" + std::string(20000, ')') + "\n");
  ToolRun r = run_tool(g_tool, {"pack", source, "-o", dir + "/x.blob"});
  EXPECT_EQ(r.status, 1);
  const std::string tail = ": brackets nest deeper than 256\n";
  EXPECT_EQ(r.err.rfind(source + ":1: ", 0), 0u) << r.err.substr(0, 200);
  ASSERT_GE(r.err.size(), tail.size());
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
}

// M6: unpack indented each nested Enter further, so 30 KB of ops wrote a
// 900 MB source. Now deep frames stay at one indentation and the source
// still packs back into the same blob.
TEST_F(Regressions, UnpackWritesDeepNestingFlat) {
  std::string blob = put("nested.blob", blob_of_ops(cat({repeat(enter(), 30000),
                                                          repeat(leave(), 30000)})));
  ToolRun r = run_tool(g_tool, {"unpack", blob, "-o", dir + "/out"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_LT(fs::file_size(dir + "/out/project.qzp"), 60000u * 64);
}

// unpack wrote through symlinks planted in its output folder.
TEST_F(Regressions, UnpackNeverWritesThroughASymlink) {
  std::string victim = put_text("outside/victim.txt", "keep me\n");
  fs::create_directories(dir + "/out");
  fs::create_symlink(victim, dir + "/out/project.qzp");
  ToolRun r = run_tool(g_tool, {"unpack", "-o", dir + "/out"});
  if (r.status == 2) GTEST_SKIP() << "no embedded project to unpack";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "refusing to write through the symlink " + dir + "/out/project.qzp\n");
  std::ifstream in(victim);
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "keep me\n");

  EXPECT_FALSE(fs::exists(dir + "/out/assets")) << "a refusal writes nothing";

  // A planted folder link is refused the same way, before anything is written.
  fs::create_directories(dir + "/elsewhere");
  fs::create_directories(dir + "/out2");
  fs::create_symlink(dir + "/elsewhere", dir + "/out2/assets");
  r = run_tool(g_tool, {"unpack", "-o", dir + "/out2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("refusing to write through the symlink " + dir + "/out2/assets", 0), 0u)
      << r.err;
  EXPECT_TRUE(fs::is_empty(dir + "/elsewhere"));
  EXPECT_FALSE(fs::exists(dir + "/out2/project.qzp"));
}

// M1 from the show's own blob: one changed byte of the first duration.
TEST_F(Regressions, OneChangedDurationByteOfTheEmbeddedBlobIsRefused) {
  std::string blob = dir + "/embedded.blob";
  ToolRun r = run_tool(g_tool, {"extract", "-o", blob});
  if (r.status == 2) GTEST_SKIP() << "no embedded project";
  ASSERT_EQ(r.status, 0) << r.err;
  std::fstream f(blob, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(37233);  // the high byte of the first duration (2.9999981 s)
  f.put(char(0x4F));
  f.close();
  for (const char* command : {"inspect", "jit"}) {
    std::vector<std::string> args = {command, blob};
    if (std::string(command) == "jit") args.insert(args.end(), {"--program", "frame"});
    r = run_tool(g_tool, args);
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_TRUE(std::regex_match(r.err, std::regex("sync table of [0-9]+ rows x 39 columns needs "
                                                   "[0-9]+ bytes, more than the limit of "
                                                   "268435456\n")))
        << command << ": " << r.err;
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: regression_table_tests QUENZEL_TOOL\n");
    return 2;
  }
  g_tool = argv[1];
  return RUN_ALL_TESTS();
}
