// The mistakes a maker makes, each made by editing a copy of one small
// project written as a maker writes one (tests/data/maker: three rings, a
// glow pass, a logo, six tracks): each gives its message at the file and
// line where it was made, and the unedited project gives none.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/source/pack_source.h"
#include "tools/source/source_checks.h"
#include "tools/source/tests/test_support.h"

namespace qz::source {
namespace {

namespace fs = std::filesystem;
using testing::Edit;
using testing::TempDir;
using testing::pack_edited_copy;

// The path is a macro the build has to define. The tests edit copies of this directory in a
// TempDir, so one row's edits do not reach the next row.
const fs::path kFixture = QZ_MAKER_FIXTURE;

// The fixture copied into `dir` with its source edited, and packed there.
PackResult pack_copy(const TempDir& dir, const std::vector<Edit>& edits,
                     const std::vector<std::pair<std::string, std::string>>& extra_files = {},
                     PackOptions options = {}) {
  // The source is named without a directory, and the expected messages below begin with a bare
  // "rings.qzp:", so they do not depend on where the TempDir lies.
  return pack_edited_copy(kFixture, "rings.qzp", dir, edits, extra_files, options);
}

// The baseline for the tables below: they compare whole lists of warnings, so a warning from the
// unedited fixture would turn up in their rows as well.
TEST(MakerMistakes, TheProjectAsWrittenPacksWithoutAWord) {
  TempDir dir;
  PackResult r = pack_copy(dir, {});
  ASSERT_TRUE(r.ok()) << r.error;
  // The streamed front() runs only when the expectation fails, that is, when there is at least one
  // warning, so it does not touch an empty vector.
  EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
  // A floor rather than the exact size: it catches a pack that reports success with next to
  // nothing in the blob, and lets the fixture change.
  EXPECT_GT(r.blob.size(), 1000u);
}

// One row of the table. The last two members have defaults, so a row that needs neither extra
// files nor --werror stops after its error.
struct Mistake {
  const char* what;
  // Applied in order, each to the result of the one before: the CR row first turns the line ends
  // into "\r" and then looks for "call Scene\r". An empty search text puts the replacement at the
  // start of the source, and a third value of true replaces every occurrence.
  std::vector<Edit> edits;
  std::vector<std::string> warnings;  // in line order
  std::string error;                  // "" when the blob is written
  std::vector<std::pair<std::string, std::string>> files = {};  // extra files of the copy
  bool werror = false;
};

TEST(MakerMistakes, EachIsReportedAtItsLine) {
  const std::string kTypoGap = "rings.qzp:30: warning: sync(gapp) reads track 'gapp', which no key "
                               "sets: it reads 0 [unset-track]";
  const std::string kUnreadGap = "rings.qzp:54: warning: key on track 'gap', which nothing reads: "
                                 "no expression has sync(gap) or syncInt(gap) [unread-track]";
  const Mistake rows[] = {
      // The op program, checked as the engine build will check it.
      {"a misspelled call", {{"  call Scene\n", "  call Scnee\n"}}, {},
       "rings.qzp:20: call of 'Scnee', which no label defines"},
      {"a missing leave", {{"  quad\nleave\n\nlabel Post", "  quad\n\nlabel Post"}}, {},
       "rings.qzp:35: label 'Post' starts inside the frame that line 25 opened"},
      {"a missing enter", {{"label Setup\nenter\n", "label Setup\n"}}, {},
       "rings.qzp:13: framebuffer outside a frame: label 'Setup' has no 'enter' before it"},
      {"a call back up the chain",
       {{"  uniform_float logoFade = sync(fade)\n", "  uniform_float logoFade = sync(fade)\n  call Frame\n"}},
       {},
       "rings.qzp:47: call of 'Frame' makes a cycle: 'Frame' > 'Post' > 'Frame'"},
      {"a second frame in one body", {{"  quad\nleave\n\n# 10 s", "  quad\nleave\nenter\nleave\n\n# 10 s"}},
       {},
       "rings.qzp:49: enter after the frame of label 'Post' was closed: a body holds one frame"},
      {"the program ends inside a frame", {{"  quad\nleave\n\n# 10 s", "  quad\n\n# 10 s"}}, {},
       "rings.qzp:47: the op program ends inside the frame that line 37 opened: a 'leave' is "
       "missing"},
      {"two enters", {{"label Setup\nenter\n", "label Setup\nenter\nenter\n"}}, {},
       "rings.qzp:14: enter inside the frame that line 13 opened"},
      {"two leaves", {{"  call Frame\nleave\n", "  call Frame\nleave\nleave\n"}}, {},
       "rings.qzp:11: leave outside a frame"},
      {"a label without a body",
       {{"label Setup\nenter\n  framebuffer 1 320 180 formats 1 0 0 0\nleave\n", "label Setup\n"}}, {},
       "rings.qzp:12: label 'Setup' opens no frame: its body needs 'enter' ... 'leave'"},
      {"a call of the entry routine", {{"  call Setup\n", "  call %65535\n"}}, {},
       "rings.qzp:8: call of %65535, the entry routine's own label"},
      // Warnings: the blob is still written.
      {"a misspelled track in sync", {{"sync(gap)", "sync(gapp)"}}, {kTypoGap, kUnreadGap}, ""},
      {"a key on a misspelled track", {{"key glow cue 1", "key glwo cue 1"}},
       {"rings.qzp:58: warning: key on track 'glwo', which nothing reads: no expression has "
        "sync(glwo) or syncInt(glwo) [unread-track]"},
       ""},
      {"a variable nothing writes", {{"iTime = TIME", "iTime = time"}},
       {"rings.qzp:28: warning: variable 'time' is read, but no set_float or set_int writes it and "
        "the engine provides only TIME, viewport.x, viewport.y, viewport.w and viewport.h: it "
        "reads 0 [unwritten-variable]"},
       ""},
      {"two files with one id", {{"post_frag  5003", "post_frag  5002"}},
       {"rings.qzp:4: warning: file 'post_frag' has the id 5002 of file 'rings_frag' (line 3): "
        "every op that names either gets the first record of that id [duplicate-file-id]"},
       ""},
      {"a logo that is not a PNG", {{"images/logo.png", "images/logo.jpg"}},
       {"rings.qzp:41: warning: texture 2 draws 'logo', which is not a PNG: it shows no image "
        "[not-png]"},
       "",
       {{"images/logo.jpg", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11)}}},
      {"a bind of a framebuffer never made", {{"  bind_framebuffer 1\n", "  bind_framebuffer 2\n"}},
       {"rings.qzp:26: warning: bind_framebuffer 2: no framebuffer op makes slot 2 "
        "[unmade-framebuffer]"},
       ""},
      {"a zero duration", {{"durations 2 3 5", "durations 2 0 5"}},
       {"rings.qzp:51: warning: duration 1 is 0: cues 1 and 2 fall at the same time "
        "[zero-duration]"},
       ""},
      {"keys out of time order",
       {{"key fog cue 0 = 0.1 ~\nkey fog cue 3 = 0.6\n", "key fog cue 3 = 0.6\nkey fog cue 0 = 0.1 ~\n"}},
       {"rings.qzp:56: warning: key of 'fog' at cue 0 comes after its key at the later cue 3 (line "
        "55): keys take the order of time [key-order]"},
       ""},
      {"quiet keeps a known warning", {{"sync(gap)", "sync(gapp)"}, {"", "quiet unread-track gap\n"}},
       {"rings.qzp:31: warning: sync(gapp) reads track 'gapp', which no key sets: it reads 0 "
        "[unset-track]"},
       ""},
      {"quiet of a warning that does not exist", {{"", "quiet unread-tracks\n"}}, {},
       "rings.qzp:1: no warning is called 'unread-tracks' (" + warning_names() + ")"},
      {"--werror makes warnings fatal", {{"sync(gap)", "sync(gapp)"}}, {kTypoGap, kUnreadGap},
       "rings.qzp: 2 warnings, which --werror makes errors", {}, true},
      // Durations nothing could rely on.
      {"a negative duration", {{"durations 2 3 5", "durations 2 -3 5"}}, {},
       "rings.qzp:51: duration '-3' is negative: cue 2 would come before cue 1"},
      {"an infinite duration", {{"durations 2 3 5", "durations 2 inf 5"}}, {},
       "rings.qzp:51: duration 'inf' is not finite"},
      {"a duration too large for a float", {{"durations 2 3 5", "durations 2 1e400 5"}}, {},
       "rings.qzp:51: '1e400' is too large for a float"},
      {"a duration that is not a number", {{"durations 2 3 5", "durations 2 nan 5"}}, {},
       "rings.qzp:51: duration 'nan' is not a number"},
      {"a timeline no sync table could hold", {{"durations 2 3 5", "durations 2 1e30 5"}}, {},
       "rings.qzp:53: the key at 1.00000002e+30 s makes a sync table of "
       "119999998178918487541315138486272 rows x 20 columns, more than the limit of 268435456 "
       "bytes"},
      {"cue times past the largest float", {{"durations 2 3 5", "durations 3e38 3e38 5"}}, {},
       "rings.qzp:51: cue 2 lies beyond the largest float"},
      // Line ends of other editors keep the line numbers.
      {"CR line ends and a misspelled call", {{"\n", "\r", true}, {"call Scene\r", "call Scnee\r"}},
       {}, "rings.qzp:20: call of 'Scnee', which no label defines"},
      {"CR LF line ends and a misspelled track", {{"\n", "\r\n", true}, {"sync(gap)", "sync(gapp)"}},
       {kTypoGap, kUnreadGap}, ""},
  };
  for (const Mistake& row : rows) {
    // The rows share the same assertion lines, so without this trace a failure would not tell
    // which mistake it belongs to.
    SCOPED_TRACE(row.what);
    // A new directory for each row keeps the extra files and edits of one row out of the next.
    TempDir dir;
    PackOptions options;
    options.werror = row.werror;
    PackResult r = pack_copy(dir, row.edits, row.files, options);
    // These are EXPECT and not ASSERT, so a failing row does not hide the rows after it. An empty
    // expected error means the pack has to succeed.
    EXPECT_EQ(r.error, row.error);
    // The whole list is compared, so an additional, lost or reordered warning fails too. Rows with
    // an error and an empty list also demand that no warning comes with the error.
    EXPECT_EQ(r.warnings, row.warnings);
    // A blob comes out exactly when there is no error. The --werror row has both warnings and an
    // error, and so must have no blob.
    EXPECT_EQ(r.blob.empty(), !row.error.empty());
  }
}

// Edits that change nothing for the engine give the fixture's very blob (or
// that of the edit they mean): other line ends, a byte order mark, leading
// zeros, which are decimal and never octal.
TEST(MakerMistakes, TheSameProjectWrittenOtherwisePacksTheSame) {
  // Two ways of writing one project: `edits` is the unusual spelling, `means` the plain one it
  // must equal. An empty `means` stands for the fixture as it is.
  struct Row {
    const char* what;
    std::vector<Edit> edits;
    std::vector<Edit> means;
  };
  // The number rows are chosen so that an octal reading would show: 010 would become 8 instead of
  // 10, 09 is no octal number at all, and 05001 would become 2561, which changes the id in the
  // blob.
  const Row rows[] = {
      {"a UTF-8 byte order mark", {{"", "\xEF\xBB\xBF"}}, {}},
      {"CR LF line ends", {{"\n", "\r\n", true}}, {}},
      {"CR line ends", {{"\n", "\r", true}}, {}},
      {"a byte order mark and CR LF", {{"\n", "\r\n", true}, {"", "\xEF\xBB\xBF"}}, {}},
      {"a leading zero in a slot", {{"bind_framebuffer 1\n", "bind_framebuffer 01\n"}}, {}},
      {"010 in an integer key is ten", {{"int 3", "int 010"}}, {{"int 3", "int 10"}}},
      {"09 in an integer key is nine", {{"int 3", "int 09"}}, {{"int 3", "int 9"}}},
      {"010 in an expression is ten", {{"scene = 1", "scene = 010"}}, {{"scene = 1", "scene = 10"}}},
      {"09 in an expression is nine", {{"scene = 1", "scene = 09"}}, {{"scene = 1", "scene = 9"}}},
      {"0x stays hexadecimal", {{"scene = 1", "scene = 0x10"}}, {{"scene = 1", "scene = 16"}}},
      {"a file id with a leading zero", {{"5001", "05001"}}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Both copies hold the same file names, so they need separate directories.
    TempDir a, b;
    PackResult written = pack_copy(a, row.edits);
    PackResult meant = pack_copy(b, row.means);
    // Both packs must succeed before the blobs are compared: two failed packs would each give an
    // empty blob and count as equal. A failure here ends the whole test, including the rows that
    // follow.
    ASSERT_TRUE(written.ok()) << written.error;
    ASSERT_TRUE(meant.ok()) << meant.error;
    EXPECT_TRUE(written.warnings.empty()) << written.warnings.front();
    // Compares every byte, so a changed id, slot or key value shows even where both projects pack
    // without a warning.
    EXPECT_EQ(written.blob, meant.blob);
  }
}

}  // namespace
}  // namespace qz::source
