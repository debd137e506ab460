// Unpack then pack: every blob comes back byte for byte, whether pack wrote
// it or not, and the decoded parts agree with the engine's own parse.
#include <gtest/gtest.h>

#include "tools/source/blob_content.h"
#include "tools/source/project_source.h"
#include "tools/source/source_checks.h"
#include "tools/source/source_writer.h"
#include "tools/source/tests/test_support.h"

#if QZ_HAVE_PROJECT
#include "project/project_model.h"
#endif

namespace qz::source {
namespace {

using testing::hex;
using testing::TempDir;
using testing::to_hex;

// Unpacks `blob` into `dir` and packs the written source again.
std::vector<uint8_t> unpack_and_pack(const std::vector<uint8_t>& blob, const TempDir& dir,
                                     std::string* source = nullptr) {
  // The round trip in full: bytes to decoded content, content to source text and files, those
  // parsed from `dir`, and the result encoded again. Nothing but the written project carries over
  // from the first half to the second.
  UnpackedProject project = write_source(decode_blob(blob));
  // Handed out before the parse, so the caller has the text to look at even when it does not
  // parse.
  if (source) *source = project.source;
  SourceResult again = testing::parse_unpacked(project, dir);
  // An ASSERT cannot stand here because it returns without a value, and this function returns
  // bytes. After a failed parse the function goes on, and the caller's comparison works on
  // whatever content the parse left.
  EXPECT_TRUE(again.ok()) << again.error << "\n" << project.source;
  return encode_blob(again.content);
}

// Shared by two tests, so a change here reaches both. It gathers spellings that are hard to write
// back: symbols named "end" and "%odd", which need their quotes, a marker index of 900 far past
// the symbol table, and the id 4000000000, which fits 32 bits only when unsigned. A closing
// parenthesis followed directly by a double quote would end the raw string early.
const char* kHandWritten = R"(
header 3 4
symbols
  "Framebuffer Texture"
  "end"
  "%odd"
end
file vert 900 text "shaders/v.vert"
file img 901 raw "img.png"
asset 0 = bytes(00)
asset 12345 = 1.5
durations 1.5 2
key level cue 0 = 0 ~
key level cue 2 = 1
key steps cue 1 = int 4
enter
  call main
leave
label main
enter
  program vert vert
  texture 2 img flag
  uniform_float gain = sync(level) * 2.0 + "Grid_00/00"
  uniform_int unit = syncInt(steps)
  set_float viewport.x = 0.25@4000000000
  framebuffer 1 1024 (512 + 512) formats 1 2 3 0
  framebuffer 3 @7 @7 formats 9 0 0 0 spare 1 2 3
  framebuffer_texture 4 0 1.0 flag 7
  framebuffer_texture 5 bytes(01 00 00 01 00 2c) bytes(00)
  bind_framebuffer 0 screen
  marker "Framebuffer Texture"
  marker "end"
  marker "%odd"
  marker %900
  program vert @901
  quad
  nop
leave
asset auto = bytes(de ad be ef)
)";

// The blobs must match, not the sources: unpacking does not bring back the names of files, so
// 'img' returns as 'asset_901'.
TEST(RoundTrip, HandWrittenSourceUnpacksIntoSourceThatPacksTheSame) {
  TempDir source_dir;
  source_dir.write("shaders/v.vert", "#version 410 core\nvoid main() {}\n");
  // The length is given because the bytes contain zeros: a string made from the bare literal would
  // stop after the first 8 of the 12.
  source_dir.write("img.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\0", 12));
  source_dir.write("p.qzp", kHandWritten);
  SourceResult packed = parse_source_file((source_dir.path() / "p.qzp").string());
  ASSERT_TRUE(packed.ok()) << packed.error;
  std::vector<uint8_t> blob = encode_blob(packed.content);
  // A second directory, so the unpacked source has to find its own written files and cannot fall
  // back on the originals.
  TempDir out;
  std::string source;
  // Compared as hex so that a failure prints readable bytes.
  EXPECT_EQ(to_hex(unpack_and_pack(blob, out, &source)), to_hex(blob));
  // What a person reads: expressions and files in place, not asset ids.
  for (const char* line :
       {"uniform_float gain = sync(level) * 2.0 + \"Grid_00/00\"", "texture 2 asset_901 flag",
        "set_float viewport.x = 0.25@4000000000", "framebuffer 1 1024 (512 + 512) formats 1 2 3 0",
        "framebuffer_texture 4 0 1.0 flag 7",
        "framebuffer_texture 5 bytes(01 00 00 01 00 2c) bytes(00)", "key level cue 0 = 0 ~",
        "key steps cue 1 = int 4", "asset 0 = bytes(00)", "program asset_900 @901", "marker %900"})
    EXPECT_NE(source.find(line), std::string::npos) << line << "\n" << source;
  // Text files come back with LF line ends, as they were written.
  EXPECT_EQ(out.read("assets/asset_900.vert"), source_dir.read("shaders/v.vert"));
}

// What pack warns of in a blob stays quiet in the source unpack writes, so
// that source packs with --werror as the blob did (the show's own stopped on
// its unread background_R): one line per kind, each subject once, quoted
// where a bare word would not read back, and a warning about no subject
// (a zero duration) quieting its whole kind.
TEST(RoundTrip, UnpackedSourceKeepsTheBlobsWarningsQuiet) {
  TempDir source_dir;
  source_dir.write("p.qzp", R"(durations 1 0 2
key "odd track" cue 0 = 1
key lonely cue 1 = 2
key lonely cue 2 = 3
enter
  bind_framebuffer 5
  bind_framebuffer 6 screen
  bind_framebuffer 5
  uniform_float gain = sync(unset) + nothing
leave
)");
  SourceResult packed = parse_source_file((source_dir.path() / "p.qzp").string());
  ASSERT_TRUE(packed.ok()) << packed.error;
  // Seven warnings over six distinct causes, five with a subject and the zero duration without
  // one. One subject therefore comes up twice, which tests that quiet_lines names it once.
  ASSERT_EQ(source_warnings(packed.content, packed.map).size(), 7u);
  const std::vector<uint8_t> blob = encode_blob(packed.content);

  UnpackedProject project = write_source(decode_blob(blob));
  // Two directories because the project is written out twice, first without the quiet lines and
  // then with them.
  TempDir first_dir, second_dir;
  SourceResult first = testing::parse_unpacked(project, first_dir);
  ASSERT_TRUE(first.ok()) << first.error;
  // Taken from the parse of the unpacked source, since that is the text the lines are meant to
  // silence.
  std::string quiet = quiet_lines(source_warnings(first.content, first.map));
  // The exact text is pinned, order included. The leading line break sets the block apart from the
  // source it is appended to, and of the two unread tracks only the one with a space in its name
  // is quoted.
  EXPECT_EQ(quiet,
            "\n# What pack warns of, as the blob holds it.\n"
            "quiet unmade-framebuffer 5\n"
            "quiet unset-track unset\n"
            "quiet unwritten-variable nothing\n"
            "quiet zero-duration\n"
            "quiet unread-track \"odd track\" lonely\n");
  // The lines go at the end and still cover the ops and keys above them, so the place of a quiet
  // line does not matter here.
  project.source += quiet;
  SourceResult again = testing::parse_unpacked(project, second_dir);
  ASSERT_TRUE(again.ok()) << again.error;
  EXPECT_TRUE(source_warnings(again.content, again.map).empty());
  // Quiet lines steer the checks alone: they must leave no trace in the packed bytes.
  EXPECT_EQ(to_hex(encode_blob(again.content)), to_hex(blob));
  // Without warnings there is not even the heading comment, so such a source gains nothing.
  EXPECT_EQ(quiet_lines({}), "");
}

TEST(RoundTrip, BlobsPackDidNotWriteComeBackByteForByte) {
  // Neighbouring literals join into one blob and a comma ends it, so a dropped comma would
  // silently merge two blobs into one.
  const char* blobs[] = {
      "76 72 69 78 00 01 00 00",
      "76 72 69 78 ff ff 00 02 58 59 5a 57 00 00 00 02 aa bb 4f 50 73 65 00 00 00 02 e0 0a 00 00 "
      "00 01 00 00 00 00",
      "76 72 69 78 00 01 00 00 53 59 42 4f 00 00 00 0e 00 00 00 02 61 00 00 00 00 01 00 00 00 01"
      " 4f 50 73 65 00 00 00 04 e2 00 00 00",
      // Asset records no op reaches in order, an expression with a stray
      // code, a record too big to inline, and a key on a track past the table.
      "76 72 69 78 00 01 00 00 4f 50 73 65 00 00 00 0f 02 00 00 00 00 00 09 02 00 00 00 00 00 08 00"
      " 53 59 42 4f 00 00 00 0e 00 00 00 02 78 00 00 00 00 01 00 00 00 00"
      " 41 53 53 45 00 00 00 6a 00 00 00 03 00 00 00 08 00 00 00 02 ab ff 00 00 00 09 00 00 00 05 "
      "01 00 00 00 07"
      " 00 00 00 09 00 00 00 47 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 "
      "16 17 18 19 1a 1b"
      " 1c 1d 1e 1f 20 21 22 23 24 25 26 27 28 29 2a 2b 2c 2d 2e 2f 30 31 32 33 34 35 36 37 38 39 "
      "3a 3b 3c 3d 3e 3f"
      " 40 41 42 43 44 45 46"
      " 54 49 4d 45 00 00 00 15 00 00 00 00 00 00 00 01 00 00 00 63 3f 80 00 00 01 00 00 00 00",
  };
  for (const char* text : blobs) {
    std::vector<uint8_t> blob = hex(text);
    TempDir out;
    EXPECT_EQ(to_hex(unpack_and_pack(blob, out)), to_hex(blob)) << text;
  }
}

#if QZ_HAVE_PROJECT
// The op record the engine's parser makes of a stored op.
OpRecord record_of(const OpCode& op) {
  // Written out by hand instead of looked up through the tables under test. A kind missing here
  // leaves r.kind at its default, so a new op in the source above needs its row.
  static const std::pair<uint8_t, OpKind> kKinds[] = {
      {kEncEnter, OpKind::Enter},
      {kEncLeave, OpKind::Leave},
      {kEncCall, OpKind::Call},
      {kEncLabel, OpKind::Label},
      {kEncMarker, OpKind::Marker},
      {kEncProgram, OpKind::Program},
      {kEncUniformFloat, OpKind::UniformFloat},
      {kEncUniformInt, OpKind::UniformInt},
      {kEncSetFloat, OpKind::SetFloat},
      {kEncSetInt, OpKind::SetInt},
      {kEncQuad, OpKind::Quad},
      {kEncTexture, OpKind::Texture},
      {kEncFramebuffer, OpKind::Framebuffer},
      {kEncBindFramebuffer, OpKind::BindFramebuffer},
      {kEncFramebufferTexture, OpKind::FramebufferTexture},
      {kEncNop, OpKind::Nop}};
  OpRecord r;
  for (auto [encoding, kind] : kKinds)
    if (encoding == op.encoding) r.kind = uint8_t(kind);
  // The encoding must be a listed one, as the result of op_info is used without a null check.
  // Operands that the shape lacks keep their defaults in the record.
  const OpShape shape = op_info(op.encoding)->shape();
  if (shape != OpShape::None && shape != OpShape::TwoAssets) r.index = op.index;
  if (shape != OpShape::None && shape != OpShape::Name && shape != OpShape::BindFramebuffer)
    r.asset_a = op.asset_a;
  if (shape == OpShape::TwoAssets || shape == OpShape::Framebuffer ||
      shape == OpShape::FramebufferTexture)
    r.asset_b = op.asset_b;
  // The two flag rules differ: a texture's flag counts only when the byte is exactly 1, the
  // others' when it is not zero. The byte 7 of 'framebuffer_texture 4 0 1.0 flag 7' therefore
  // gives true, but on a texture it would give false.
  if (shape == OpShape::Texture) r.flag = op.flag_byte == 1;
  if (shape == OpShape::BindFramebuffer || shape == OpShape::FramebufferTexture)
    r.flag = op.flag_byte != 0;
  // Formats outside 1 to 3 become 0: '1 2 3 0' stays as it is, and '9 0 0 0' turns into four
  // zeros.
  if (shape == OpShape::Framebuffer)
    for (int i = 0; i < 4; ++i)
      r.formats[i] = op.formats[i] >= 1 && op.formats[i] <= 3 ? op.formats[i] : 0;
  return r;
}

TEST(RoundTrip, DecodedPartsAgreeWithTheEnginesParse) {
  TempDir dir;
  dir.write("shaders/v.vert", "#version 410 core\n");
  // Three letters are enough: a raw file is packed as bytes, so it need not be a real image.
  dir.write("img.png", "png");
  dir.write("p.qzp", kHandWritten);
  SourceResult packed = parse_source_file((dir.path() / "p.qzp").string());
  ASSERT_TRUE(packed.ok()) << packed.error;
  std::vector<uint8_t> blob = encode_blob(packed.content);
  BlobContent decoded = decode_blob(blob);
  // The same bytes go through two separate readers, decode_blob for the tools and deserialize for
  // the engine, and the rest compares their results part by part.
  ProjectModel model = deserialize(blob);
  // The sizes are asserted first because the loop indexes both lists.
  ASSERT_EQ(model.ops.size(), decoded.ops.size());
  for (size_t i = 0; i < decoded.ops.size(); ++i)
    EXPECT_EQ(model.ops[i], record_of(decoded.ops[i])) << i;
  ASSERT_EQ(model.symbols.offsets.size(), decoded.symbols.size());
  for (size_t i = 0; i < decoded.symbols.size(); ++i)
    EXPECT_EQ(symbol_text(model.symbols, uint16_t(i)), decoded.symbols[i]);
  // The engine's list has one more record in front, so decoded record i is found at i + 1.
  ASSERT_EQ(model.assets.size(), decoded.assets.size() + 1);
  for (size_t i = 0; i < decoded.assets.size(); ++i) {
    EXPECT_EQ(model.assets[i + 1].id, decoded.assets[i].id);
    EXPECT_EQ(model.assets[i + 1].data, decoded.assets[i].data);
  }
  // Durations lie between cues, so there is one cue more: '1.5 2' gives three, and the key at cue
  // 2 is on the last.
  EXPECT_EQ(model.timeline.cues.size(), decoded.timeline.durations.size() + 1);
}
#endif

}  // namespace
}  // namespace qz::source
