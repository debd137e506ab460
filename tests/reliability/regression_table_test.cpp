// Every input that once crashed quenzel-tool, made it use unbounded memory
// or time, or let it read or write outside its folders, run through the
// tool as a user runs it: each now ends with its one message line and
// status 1 (or works, where that is the fix). The tool's path is argument 1.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

// CRC-32 of a chunk's type and data, as PNG stores it.
uint32_t png_crc(const Bytes& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A PNG a decoder reads the size of: a header announcing w x h 8-bit RGBA
// with its CRC right, then an empty image data chunk.
Bytes png_header_checked(uint32_t w, uint32_t h) {
  ByteWriter png;
  png.raw(hex("89 50 4E 47 0D 0A 1A 0A"));
  for (const Bytes& chunk : {cat({{'I', 'H', 'D', 'R'}, ByteWriter{}.u32(w).u32(h).bytes,
                                  hex("08 06 00 00 00")}),
                             Bytes{'I', 'D', 'A', 'T'}}) {
    png.u32(uint32_t(chunk.size() - 4)).raw(chunk).u32(png_crc(chunk));
  }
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
  // Containment before the read: a link to /proc was read (and said "grew
  // while it was read") before it was found outside.
  fs::create_symlink("/proc", dir + "/src/p");
  put_text("src/proc.qzp", "file f 77 raw \"p/self/environ\"\nasset f\n");
  // Containment: a symlink out of the source folder.
  put_text("outside/secret.txt", "secret\n");
  fs::create_symlink("../outside/secret.txt", dir + "/src/link");
  put_text("src/link.qzp", "file f 77 raw \"link\"\nasset f\n");

  // Names with a line break or an escape byte: each message stays one line.
  put_text("x\ny.qzp", "bogus line\n");
  put_text("src/nl.qzp", "file f 77 raw \"a\\nb\"\nasset 1 = f\n");
  put_text("src/ok.qzp", "enter\nleave\n");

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
       "-o", png}, 1,
       "op 1: texture 2: PNG chunk tEXt of 2113929241 bytes, more than the limit of 1048576\n"},
      {"M3 sixteen 8192 x 8192 textures", {"render", "{dir}/m3.blob", "--time", "0", "--size",
       "64x36", "-o", png}, 1,
       "op 2: texture 1: a texture needs 268435456 bytes of GL storage, 268435456 are in use, "
       "the limit is 268435456\n"},
      {"M4 two 8192 x 8192 framebuffers", {"render", "{dir}/m4.blob", "--time", "0", "--size",
       "64x36", "-o", png}, 1,
       "op 1: framebuffer 1: a framebuffer needs 2147483648 bytes of GL storage, 0 are in use, "
       "the limit is 268435456\n"},
      {"M5 an expression that leaves values behind", {"render", "{dir}/m5.blob", "--time", "0",
       "--size", "64x36", "-o", png}, 1, "op 1: set_float '': expression stack full: 65536 values\n"},
      {"H1 600,000 labels", {"jit", "{dir}/h1.blob", "--program", "frame"}, 1,
       "op 2: Label 0 opens no frame\n"},
      {"H2 /dev/zero as FILE", {"inspect", "/dev/zero"}, 1,
       "cannot read /dev/zero: not a regular file\n"},
      {"H2 /dev/zero as SOURCE", {"pack", "/dev/zero", "-o", "{dir}/x.blob"}, 1,
       "/dev/zero: cannot read: not a regular file\n"},
      {"H2 a FIFO as FILE", {"jit", "{dir}/fifo", "--program", "frame"}, 1,
       "cannot read {dir}/fifo: not a regular file\n"},
      {"a link out of the folder is checked before it is read", {"pack", "{dir}/src/proc.qzp",
       "-o", "{dir}/x.blob"}, 1,
       "{dir}/src/proc.qzp:1: path 'p/self/environ' resolves outside the source's folder\n"},
      {"pack follows no symlink out of its folder", {"pack", "{dir}/src/link.qzp", "-o",
       "{dir}/x.blob"}, 1, "{dir}/src/link.qzp:1: path 'link' resolves outside the source's folder\n"},
      {"a line break in SOURCE's name", {"pack", "{dir}/x\ny.qzp", "-o", "{dir}/x.blob"}, 1,
       "\"{dir}/x\\ny.qzp\":1: unknown statement or op 'bogus'\n"},
      {"a line break in FILE's name", {"inspect", "{dir}/miss\ning.blob"}, 1,
       "cannot read \"{dir}/miss\\ning.blob\": No such file or directory\n"},
      {"a line break in a name the source gives", {"pack", "{dir}/src/nl.qzp", "-o", "{dir}/x.blob"},
       1, "{dir}/src/nl.qzp:1: cannot read \"a\\nb\": No such file or directory\n"},
      {"an escape byte in the output's name", {"pack", "{dir}/src/ok.qzp", "-o", "{dir}/no\x1b/x.blob"},
       1, "cannot write \"{dir}/no\\x1b/x.blob\": No such file or directory\n"},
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

// The show's own source, unpacked, stopped pack --werror on its unread
// background_R: unpack writes the quiet lines that its output needs now.
TEST_F(Regressions, TheUnpackedShowPacksWithWerror) {
  ToolRun r = run_tool(g_tool, {"unpack", "-o", dir + "/show"});
  if (r.status == 2) GTEST_SKIP() << "no embedded project to unpack";
  ASSERT_EQ(r.status, 0) << r.err;
  r = run_tool(g_tool, {"pack", dir + "/show/project.qzp", "-o", dir + "/show.blob", "--werror"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(run_tool(g_tool, {"extract", "-o", dir + "/embedded.blob"}).status, 0);
  std::ifstream a(dir + "/show.blob", std::ios::binary), b(dir + "/embedded.blob", std::ios::binary);
  std::string packed((std::istreambuf_iterator<char>(a)), {}), embedded((std::istreambuf_iterator<char>(b)), {});
  EXPECT_TRUE(packed == embedded) << "the source packs back into the embedded blob";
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

// ---- bounded work on tiny inputs -------------------------------------------

// Labels 0 to depth - 1 each call the next twice; the leaf's body is `leaf`.
Bytes fan_out_calls(uint16_t depth, const Bytes& leaf) {
  Bytes ops = cat({enter(), call(0), leave()});
  for (uint16_t i = 0; i < depth; ++i) {
    ops = cat({ops, label(i), enter(), call(uint16_t(i + 1)), call(uint16_t(i + 1)), leave()});
  }
  return cat({ops, label(depth), enter(), leaf, leave()});
}

// A label calling the next twice, 60 levels deep, passed inspect and jit and
// asked render for 2^60 calls. The call that takes the deepest body past the
// limit by itself is named: label 40's second call of label 41 (op 3 + 5 * 40
// + 3), as the show builds it.
TEST_F(Regressions, CallsThatFanOutAreRefusedBeforeTheyRun) {
  put("fan.blob", blob_of_ops(fan_out_calls(60, quad())));
  const std::string message =
      "op 206: Call of label 41 takes one run of a program past the limit of 4194304 op steps\n";
  for (std::vector<std::string> args :
       {std::vector<std::string>{"jit", "{dir}/fan.blob", "--program", "frame"},
        {"render", "{dir}/fan.blob", "--time", "0", "--size", "16x16", "-o", "{dir}/out.png"}}) {
    for (std::string& a : args) a = expand(a, dir);
    SCOPED_TRACE(args[0]);
    ToolRun r = run_tool(g_tool, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, message);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(fs::exists(dir + "/out.png"));
}

// The same shape with a Texture op at the leaf, 14 deep (16,384 textures, well
// inside the step limit), made textures of no pixels that were charged
// nothing. Each GL object is charged its least now, so the 16,385th stops.
TEST_F(Regressions, TexturesOfNoPixelsStillFillTheGlBudget) {
  put("textures.blob", blob_of_ops(fan_out_calls(14, cat({texture(2, 0, 0), texture(3, 0, 0)}))));
  ToolRun r = run_tool(g_tool, {"render", dir + "/textures.blob", "--time", "0", "--size",
                                "16x16", "-o", dir + "/out.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "op 75: texture 2: a texture needs 16384 bytes of GL storage, 268435456 are in use, "
            "the limit is 268435456\n");
}

// A fan of 2,048 runs of one program op passed the step bound, and each
// program was charged its three names alone: a fan of 2^19 exhausted the
// address space before the budget. A program is charged what a driver
// spends on it now, so the 1,639th stops with the budget's line.
TEST_F(Regressions, AFanOfProgramsStopsAtTheGlBudget) {
  put("programs.blob", blob_of_ops(fan_out_calls(11, program(0, 0))));
  ToolRun r = run_tool(g_tool, {"render", dir + "/programs.blob", "--time", "0", "--size",
                                "16x16", "-o", dir + "/out.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "op 60: program: a shader program needs 163840 bytes of GL storage, 268369920 are in "
            "use, the limit is 268435456\n");
  EXPECT_EQ(r.out, "");
}

// An expression of 5 MiB evaluated once per run already passes the step
// limit: its op is named (a 60 MiB one took 0.8 s a frame).
TEST_F(Regressions, AnExpressionPastTheStepLimitIsRefused) {
  Bytes huge = cat({repeat(hex("01 00 00 00 01 14"), (5 << 20) / 6), hex("01 00 00 00 01 FF")});
  put("expr.blob", blob_with_assets(cat({enter(), set_float(0, 1), leave()}), {{1, huge}}));
  ToolRun r = run_tool(g_tool, {"jit", dir + "/expr.blob", "--program", "frame"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "op 1: SetFloat takes one run of a program past the limit of 4194304 op steps\n");
}

// 200 SetFloat ops naming one 4 MiB expression record (in a body that never
// runs, so the step limit does not stop them) were each compiled with copies
// of their own, 1.6 GB; one copy serves them all now, and jit builds them
// within a 1 GB address space.
TEST_F(Regressions, OpsNamingOneRecordShareOneCopy) {
  Bytes sets;
  for (int i = 0; i < 200; ++i) sets = cat({sets, set_float(0, 1)});
  Bytes expression = cat({Bytes(4 << 20, 0x00), hex("FF")});
  std::string blob =
      put("copies.blob", blob_with_assets(cat({enter(), leave(), label(1), enter(), sets, leave()}),
                                          {{1, expression}}));
#if defined(QZ_SANITIZED)
  GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than the limit";
#endif
  ToolRun r = run_tool("/bin/bash", {"-c", "ulimit -v 1000000 && exec \"$0\" \"$@\"", g_tool, "jit",
                                     blob, "--program", "frame"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("length ", 0), 0u);
}

// ---- the file budget, which no fuzzer's input is long enough to reach -----

// Every file read as input is bounded at 64 MiB (kMaxInputFileBytes): a blob
// as FILE, a source, a file a source names. Each is generated here at the
// limit, where it is read, and one byte past it, where it is refused before
// it is read. Files of zeros are sparse.
TEST_F(Regressions, InputsAtAndJustPastTheFileBudget) {
  constexpr uint64_t kLimit = 64ull << 20;
  auto sized = [&](const std::string& name, const std::string& start, uint64_t size) {
    fs::resize_file(put_text(name, start), size);
  };
  sized("at.blob", std::string("vrix\0\1\0\0", 8), kLimit);
  sized("past.blob", std::string("vrix\0\1\0\0", 8), kLimit + 1);
  sized("past.qzp", "enter\nleave\n", kLimit + 1);
  sized("raw/at.bin", "", kLimit);
  put_text("raw/at.qzp", "file f 77 raw \"at.bin\"\nasset 1 = f\n");
  sized("raw/past.bin", "", kLimit + 1);
  put_text("raw/past.qzp", "file f 77 raw \"past.bin\"\nasset 1 = f\n");
  // A source of exactly the limit: its last line a comment that fills it.
  const std::string program = "enter\nleave\n#";
  put_text("at.qzp", program + std::string(kLimit - program.size() - 1, 'x') + "\n");

  const std::string limit = "more than the limit of 67108864\n";
  const Row rows[] = {
      {"a blob at the limit is read", {"inspect", "{dir}/at.blob"}, 0, ""},
      {"a blob past it", {"inspect", "{dir}/past.blob"}, 1,
       "cannot read {dir}/past.blob: 67108865 bytes, " + limit},
      {"a source at the limit packs", {"pack", "{dir}/at.qzp", "-o", "{dir}/at-out.blob"}, 0, ""},
      {"a source past it", {"pack", "{dir}/past.qzp", "-o", "{dir}/x.blob"}, 1,
       "{dir}/past.qzp: cannot read: 67108865 bytes, " + limit},
      {"a named file at the limit is read, and makes a blob past it",
       {"pack", "{dir}/raw/at.qzp", "-o", "{dir}/x.blob"}, 1,
       "the blob would be 67108917 bytes or more, " + limit},
      {"a named file past it", {"pack", "{dir}/raw/past.qzp", "-o", "{dir}/x.blob"}, 1,
       "{dir}/raw/past.qzp:1: cannot read past.bin: 67108865 bytes, " + limit},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.finding);
    std::vector<std::string> args;
    for (const std::string& a : row.args) args.push_back(expand(a, dir));
    ToolRun r = run_tool(g_tool, args);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.err, expand(row.message, dir));
  }
  EXPECT_FALSE(fs::exists(dir + "/x.blob"));
}

// ---- pack and unpack within what readers accept ---------------------------

// One 20 MiB file named four times packed to an 80 MiB blob that every reader
// refuses; pack stops before the blob passes the limit, and writes nothing.
TEST_F(Regressions, PackRefusesABlobThatNoReaderAccepts) {
  put("big/data.bin", Bytes(20 << 20, 0x5A));
  put_text("big/p.qzp",
           "file f 77 raw \"data.bin\"\n"
           "asset 1 = f\nasset 2 = f\nasset 3 = f\nasset 4 = f\n");
  ToolRun r = run_tool(g_tool, {"pack", dir + "/big/p.qzp", "-o", dir + "/big.blob"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(std::regex_match(r.err, std::regex("the blob would be [0-9]+ bytes or more, more "
                                                 "than the limit of 67108864\n")))
      << r.err;
  EXPECT_FALSE(fs::exists(dir + "/big.blob"));
}

// A legal 16 MB blob of 2.3 million SetFloat ops naming a missing record
// unpacks to a source of more than 64 MiB, which its own re-pack check then
// refused, leaving the files behind. Now the size is checked first and
// nothing is written.
TEST_F(Regressions, UnpackRefusesASourcePackCouldNotRead) {
  Bytes one = set_float(65535, 4000000000u);
  std::string blob = put("wide.blob", blob_of_ops(repeat(one, 2300000)));
  ToolRun r = run_tool(g_tool, {"unpack", blob, "-o", dir + "/out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(std::regex_match(r.err, std::regex("unpack: the project source would be [0-9]+ "
                                                 "bytes, more than the limit of 67108864\n")))
      << r.err;
  EXPECT_FALSE(fs::exists(dir + "/out"));
}

// Each op searched the records from the cursor to the end for its id: 50,000
// ops naming an id that no record has, over 400,000 records, took 2 * 10^10
// steps. The records are indexed by id now, so this takes about a second.
TEST_F(Regressions, UnpackFindsRecordsByIdInOneStep) {
  std::vector<AssetRecord> records(400000, AssetRecord{1, {0x07}});
  std::string blob = put("many.blob", blob_with_assets(repeat(set_float(0, 2), 50000), records));
  auto start = std::chrono::steady_clock::now();
  ToolRun r = run_tool(g_tool, {"unpack", blob, "-o", dir + "/out"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

// 100,000 records of 65 bytes unpacked to 100,000 files, 400 MB of disk for
// a 7 MB blob. Past 4,096 files the records are written in the source, and
// the source packs back into the same blob.
TEST_F(Regressions, UnpackWritesAtMost4096AssetFiles) {
  std::vector<AssetRecord> records;
  for (uint32_t i = 0; i < 6000; ++i) records.push_back({i + 1, Bytes(65, uint8_t(i))});
  std::string blob = put("records.blob", blob_with_assets(Bytes{}, records));
  ToolRun r = run_tool(g_tool, {"unpack", blob, "-o", dir + "/out"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "unpacked " + std::to_string(fs::file_size(blob)) + " bytes into " + dir +
                       "/out/project.qzp and 4096 files\n");
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir + "/out/assets"))
    files += entry.is_regular_file();
  EXPECT_EQ(files, 4096u);
}

// A file that cannot be written was reported without the reason. A file
// size limit stops the first shader file of an unpack, which leaves nothing
// of what it wrote behind.
TEST_F(Regressions, AFailedWriteSaysWhy) {
  Bytes shader = cat({Bytes(100000, 'x'), Bytes{0}});
  std::string blob =
      put("shader.blob", blob_with_assets(cat({enter(), program(1, 1), leave()}), {{1, shader}}));
  ToolRun r = run_tool("/bin/bash", {"-c", "trap '' XFSZ; ulimit -f 20 && exec \"$0\" \"$@\"",
                                     g_tool, "unpack", blob, "-o", dir + "/out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "cannot write " + dir + "/out/assets/asset_1.vert: File too large\n");
  EXPECT_FALSE(fs::exists(dir + "/out/assets/asset_1.vert"));
  EXPECT_FALSE(fs::exists(dir + "/out/project.qzp"));
}

// A 30000 x 30000 PNG is an image the decoder refuses: a texture of 0 x 0,
// and the frame is still made. The show says so on standard output; the
// tools keep standard output quiet and warn at the texture op instead.
TEST_F(Regressions, AnImageTooLargeToDecodeIsADecoderRefusal) {
  put("wide-png.blob", blob_with_assets(cat({enter(), texture(2, 1, 1), leave()}),
                                        {{1, png_header_checked(30000, 30000)}}));
  ToolRun r = run_tool(g_tool, {"render", dir + "/wide-png.blob", "--time", "0", "--size", "16x16",
                                "-o", dir + "/out.png"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "op 1: warning: texture 2: its image of 30000 x 30000 is refused by the decoder "
                   "(more than 16384 pixels a side or 256 MiB): the texture is empty\n");
  EXPECT_TRUE(fs::exists(dir + "/out.png"));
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
