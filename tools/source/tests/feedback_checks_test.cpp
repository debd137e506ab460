// Every mistake that pack can see before the show runs, each made in a copy
// of the feedback project (tools/tests/feedback_project: two framebuffers in
// ping-pong, a PNG, float and int tracks): each gives its message at the
// line where it was made, an error where the show would stop or crash and
// a warning where it would draw wrong; the unedited project gives none.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tools/source/pack_source.h"
#include "tools/source/source_checks.h"
#include "tools/source/tests/test_support.h"

namespace qz::source {
namespace {

using testing::Edit;
using testing::TempDir;

// QZ_FEEDBACK_FIXTURE must come from the build as a string, since nothing here defines it. The
// line numbers and search texts in the table below belong to the project at this path: a line
// added to or removed from it moves the expected number of the messages after that point, and a
// reworded statement can leave an edit with nothing to find.
const std::filesystem::path kFixture = QZ_FEEDBACK_FIXTURE;

// Packs the project with the given edits made in a copy under dir, so the fixture itself stays as
// written for the other rows and tests. An empty edit list packs the plain project. The caller
// supplies the directory and gets back the whole result, error and warnings included, without
// anything being checked here.
PackResult pack_copy(const TempDir& dir, const std::vector<Edit>& edits, bool werror = false) {
  // Only werror is set; the other options keep their defaults, so the expected messages below are
  // those of a default pack.
  PackOptions options;
  options.werror = werror;
  // The project file name given here is also the one that kFile and the --werror row expect at the
  // head of a message, so the three have to change together.
  return testing::pack_edited_copy(kFixture, "feedback.qzp", dir, edits, {}, options);
}

// One row of the table: what is changed in the project and all that pack must say about it. Rows
// are written as brace lists in the order of these fields, so a new field belongs at the end, with
// a default, or the existing rows would put their values in the wrong places.
struct Mistake {
  // Goes into the failure trace as the row's label, so a text that no other row has makes a
  // failure easy to find.
  const char* what;
  std::vector<Edit> edits;
  // The full list, compared as a whole: an extra, missing or reordered warning fails the row. An
  // empty list therefore states that the edit must give no warning, which the rows for allowed
  // spellings rely on.
  std::vector<std::string> warnings;  // in line order
  // Also decides whether a blob is expected, because the test requires an empty blob exactly when
  // this text is not empty.
  std::string error;                  // "" when the blob is written
  // Left out by the rows that pack in the ordinary way. When true, the warnings are still expected
  // in their list, and the error that counts them comes in addition.
  bool werror = false;
};

// Ends in the colon that stands before a line number. The error of the --werror row speaks for the
// whole file and has no line number, so that row spells out its text instead of calling error().
const std::string kFile = "feedback.qzp:";

std::string warning(int line, const std::string& text, const std::string& kind) {
  return kFile + std::to_string(line) + ": warning: " + text + " [" + kind + "]";
}
std::string error(int line, const std::string& text) {
  return kFile + std::to_string(line) + ": " + text;
}

const std::vector<Mistake>& mistakes() {
  // The numbers in the messages can be worked out by hand. Storage is 8 bytes a pixel for these
  // framebuffers: 4096 x 4096 takes 134217728 and 4096 x 4097 takes 134250496, together 268468224,
  // which is 32768 over the limit, though either alone would fit. Sides keep 16 bits: 70000 -
  // 65536 = 4464, and -1 becomes 65535. Cue times add up the durations 2 3 3, so cue 1 is at 2 s
  // and cue 2 at 5 s; with 2 0 3 both fall at 2 s.
  static const std::vector<Mistake> rows = {
      // What would stop the show, or its build, is an error.
      {"a slot past the last",
       {{"framebuffer 2 256", "framebuffer 100 256"}},
       {},
       error(20, "framebuffer 100: slot 100 does not exist: slots are 0 to 99")},
      {"a screen bind's slot past the last",
       {{"bind_framebuffer 0 screen", "bind_framebuffer 250 screen"}},
       {},
       error(53, "bind_framebuffer 250: slot 250 does not exist: slots are 0 to 99")},
      {"an attachment past the four",
       {{"framebuffer_texture 1 0 1\n  uniform_int picture",
         "framebuffer_texture 1 5 1\n  uniform_int picture"}},
       {},
       error(45,
             "framebuffer_texture 1: attachment 5 does not exist: a framebuffer has "
             "attachments 0 to 3, and the show would stop")},
      {"a negative attachment",
       {{"framebuffer_texture 2 0 1", "framebuffer_texture 2 -1.0 1"}},
       {},
       error(36,
             "framebuffer_texture 2: attachment -1 does not exist: a framebuffer has "
             "attachments 0 to 3, and the show would stop")},
      {"an integer division by a constant 0",
       {{"set_int spots = syncInt(spots)", "set_int spots = syncInt(spots) / (2 - 2)"}},
       {},
       error(26, "'syncInt(spots) / (2 - 2)' divides an integer by 0: the show would stop")},
      {"an integer remainder by 0",
       {{"uniform_int spots = spots", "uniform_int spots = spots % 0"}},
       {},
       error(40, "'spots % 0' takes the remainder of an integer by 0: the show would stop")},
      {"a divisor from a track that a key takes to 0",
       {{"uniform_int spots = spots", "uniform_int spots = 12 / syncInt(spots)"},
        {"key spots cue 2 = int 3", "key spots cue 2 = int 0"}},
       {},
       error(40,
             "'12 / syncInt(spots)' divides an integer by track 'spots', which reads 0 from 5 s "
             "(the key at line 73): the show would stop there")},
      {"a divisor from a track before its first key",
       {{"uniform_int spots = spots", "uniform_int spots = 12 % syncInt(spots)"},
        {"key spots cue 0 = int 1\n", ""}},
       {},
       error(40,
             "'12 % syncInt(spots)' takes the remainder by track 'spots', which reads 0 before "
             "its first key at 2 s (line 71): the show would stop at once")},
      {"a divisor from a float key that truncates to 0",
       {{"uniform_int spots = spots", "uniform_int spots = 12 / syncInt(spots)"},
        {"key spots cue 1 = int 2", "key spots cue 1 = 0.5"}},
       {},
       error(40,
             "'12 / syncInt(spots)' divides an integer by track 'spots', which reads 0 from 2 s "
             "(the key at line 72): the show would stop there")},
      {"a divisor from a track no key sets",
       {{"uniform_int spots = spots", "uniform_int spots = 12 / syncInt(count)"}},
       {},
       error(40,
             "'12 / syncInt(count)' divides an integer by track 'count', which no key sets: it "
             "reads 0 and the show would stop at once")},
      {"a divisor from a track that is never 0",
       {{"uniform_int spots = spots", "uniform_int spots = 12 / syncInt(spots)"}},
       {},
       ""},
      {"a framebuffer past the GL storage budget",
       {{"framebuffer 1 256 256", "framebuffer 1 16384 16384"}},
       {},
       error(19,
             "framebuffer 1 of 16384 x 16384 needs 2147483648 bytes of GL storage, more than "
             "the limit of 268435456")},
      {"framebuffers past the GL storage budget together",
       {{"framebuffer 1 256 256", "framebuffer 1 4096 4096"},
        {"framebuffer 2 256 256", "framebuffer 2 4096 4097"}},
       {},
       error(20,
             "framebuffer 2 of 4096 x 4097 needs 134250496 bytes of GL storage, and with the "
             "framebuffers made before it the init program needs 268468224, more than the "
             "limit of 268435456")},
      {"large framebuffers inside the GL storage budget",
       {{"framebuffer 1 256 256", "framebuffer 1 4096 2048"},
        {"framebuffer 2 256 256", "framebuffer 2 4096 2048"}},
       {},
       ""},
      {"an int key with a ramp",
       {{"key spots cue 0 = int 1", "key spots cue 0 = int 1 ~"}},
       {},
       error(71,
             "an int key does not ramp: it holds until the next key, so no '~' follows it (a "
             "float key ramps)")},
      // Kinds that give no value: the guide's own examples of the trap.
      {"a float times an int",
       {{"TIME * sync(speed)", "TIME * 2 * sync(speed)"}},
       {warning(25,
                "'*' of a float and an int gives no value, in 'TIME * 2 * sync(speed)': the op "
                "reads 0 (write both sides as one kind: 2.0 for a float, 2 for an int)",
                "mixed-kinds")},
       ""},
      {"a float subtraction",
       {{"decay = sync(decay)", "decay = 1.1 - sync(decay)"}},
       {warning(39,
                "'-' of a float and a float gives no value, in '1.1 - sync(decay)': the op "
                "reads 0 (there is no float subtraction: add a negative float, TIME + -1.0)",
                "mixed-kinds")},
       ""},
      {"an int variable plus a float",
       {{"uniform_int spots = spots", "uniform_int spots = spots + 0.5"}},
       {warning(40,
                "'+' of an int and a float gives no value, in 'spots + 0.5': the op reads 0 "
                "(write both sides as one kind: 2.0 for a float, 2 for an int)",
                "mixed-kinds")},
       ""},
      {"a float remainder",
       {{"size = 256.0", "size = TIME % 2.0"}},
       {warning(41,
                "'%' of a float and a float gives no value, in 'TIME % 2.0': the op reads 0 (% "
                "takes two ints)",
                "mixed-kinds")},
       ""},
      // What would draw wrong is a warning.
      {"an attachment the framebuffer does not have",
       {{"framebuffer_texture 1 0 1\n  uniform_int picture",
         "framebuffer_texture 1 1 1\n  uniform_int picture"}},
       {warning(45,
                "framebuffer_texture 1: attachment 1 of slot 1, whose framebuffer (line 19) has "
                "1 attachment: the unit is left empty and reads black",
                "missing-attachment")},
       ""},
      {"an attachment that a second format gives",
       {{"framebuffer 1 256 256 formats 2 0", "framebuffer 1 256 256 formats 2 2"},
        {"framebuffer_texture 1 0 1\n  uniform_int picture",
         "framebuffer_texture 1 1 1\n  uniform_int picture"}},
       {},
       ""},
      {"a format code that is none",
       {{"framebuffer 2 256 256 formats 2", "framebuffer 2 256 256 formats 9"}},
       {warning(20,
                "framebuffer 2: attachment 0 has format code 9, which is no format (1 and 2 "
                "are): the framebuffer is incomplete and draws nothing",
                "framebuffer-format")},
       ""},
      {"an attachment without storage",
       {{"framebuffer 2 256 256 formats 2 0", "framebuffer 2 256 256 formats 2 3"}},
       {warning(20,
                "framebuffer 2: attachment 1 has format code 3, a texture without storage: the "
                "framebuffer is incomplete and draws nothing",
                "framebuffer-format")},
       ""},
      {"a texture unit past the GL minimum",
       {{"framebuffer_texture 1 0 1\n  texture", "framebuffer_texture 1 0 99\n  texture"}},
       {warning(55,
                "framebuffer_texture 1 binds texture unit 99, past the units 0 to 95 that every "
                "GL 4.3 driver has: the bind fails and nothing is read",
                "texture-unit")},
       ""},
      {"texture unit 5000",
       {{"framebuffer_texture 2 0 1", "framebuffer_texture 2 0 5000.0"}},
       {warning(36,
                "framebuffer_texture 2 binds texture unit 5000, past the units 0 to 95 that "
                "every GL 4.3 driver has: the bind fails and nothing is read",
                "texture-unit")},
       ""},
      {"a framebuffer sized by the viewport",
       {{"framebuffer 1 256 256", "framebuffer 1 viewport.w 256"}},
       {warning(19,
                "framebuffer 1: the width 'viewport.w' is 0 when the init program makes the "
                "framebuffer (the engine writes it before each frame): a framebuffer keeps "
                "the size it was made with",
                "framebuffer-size")},
       ""},
      {"a framebuffer sized by a variable set after it",
       {{"framebuffer 2 256 256", "framebuffer 2 (side / 2.0) 256"},
        {"  set_int spots", "  set_float side = 512.0\n  set_int spots"}},
       {warning(20,
                "framebuffer 2: the width 'side / 2.0' reads 'side', which is 0 when the init "
                "program makes the framebuffer (it is written only after this op): a "
                "framebuffer keeps the size it was made with",
                "framebuffer-size")},
       ""},
      {"a framebuffer sized by a variable set before it",
       {{"framebuffer 2 256 256", "framebuffer 2 (side / 2.0) 256"},
        {"enter\n  call Buffers", "enter\n  set_float side = 512.0\n  call Buffers"}},
       {},
       ""},
      {"a framebuffer of no height",
       {{"framebuffer 2 256 256", "framebuffer 2 256 0"}},
       {warning(20, "framebuffer 2: the height '0' gives no pixels: the framebuffer draws nothing",
                "framebuffer-size")},
       ""},
      {"a negative framebuffer side",
       {{"framebuffer 2 256 256", "framebuffer 2 -1.0 16"}},
       {warning(20, "framebuffer 2: the width '-1.0' keeps only its low 16 bits: 65535 pixels",
                "framebuffer-size")},
       ""},
      {"a side past 16 bits",
       {{"framebuffer 2 256 256", "framebuffer 2 70000 16"}},
       {warning(20, "framebuffer 2: the width '70000' keeps only its low 16 bits: 4464 pixels",
                "framebuffer-size")},
       ""},
      {"a label defined twice",
       {{"key fade cue 3 = 1\n", "key fade cue 3 = 1\nlabel Show\nenter\nleave\n"}},
       {warning(77,
                "label 'Show' is defined again (line 51 has the first): every call runs this "
                "later one",
                "duplicate-label")},
       ""},
      {"two keys of a track at one cue",
       {{"key fade cue 1 = 1\n", "key fade cue 1 = 1\nkey fade cue 1 = 0.5\n"}},
       {warning(76, "a second key of 'fade' at cue 1 (line 75 has the first): it replaces that one",
                "duplicate-key")},
       ""},
      {"a nan key",
       {{"key decay cue 3 = 0.97", "key decay cue 3 = nan"}},
       {warning(70, "key of 'decay' at cue 3 is nan: the track reads it until its next key",
                "non-finite-key")},
       ""},
      {"a float key on an int track",
       {{"key spots cue 1 = int 2", "key spots cue 1 = 2"}},
       {warning(72,
                "float key on 'spots', whose key at line 71 is an int: an int key holds and a "
                "ramp into it holds too; give one track keys of one kind",
                "mixed-track")},
       ""},
      {"a file id that an expression's entry shadows",
       {{"logo_png   2005", "logo_png   9"}},
       {warning(56, "texture 3 draws 'logo_png', which is not a PNG: it shows no image", "not-png"),
        warning(56,
                "file 'logo_png' (line 9) has the id 9, which the expression at line 36 takes "
                "as its entry in the asset list: this op gets that expression, not the file "
                "(give the file an id clear of the small numbers)",
                "shadowed-file")},
       ""},
      {"an expression whose entry a file's id takes first",
       {{"copy_frag  2003", "copy_frag  18"}},
       {warning(45,
                "file 'copy_frag' (line 7) has the id 18, the entry in the asset list that this "
                "expression takes as its id: this op gets the file, not the expression (give "
                "the file an id clear of the small numbers)",
                "shadowed-file")},
       ""},
      {"a record given a file's id",
       {{"size = 256.0", "size = 256.0@2004"}},
       {warning(54,
                "file 'show_frag' (line 8) has the id 2004, which the record at line 41 has "
                "too: this op gets that record, not the file",
                "shadowed-file")},
       ""},
      {"a framebuffer texture of a slot nothing makes",
       {{"framebuffer_texture 1 0 1\n  texture", "framebuffer_texture 4 0 1\n  texture"}},
       {warning(55, "framebuffer_texture 4: no framebuffer op makes slot 4", "unmade-framebuffer")},
       ""},
      {"a texture in a framebuffer's slot",
       {{"texture 3 logo_png", "texture 2 logo_png"}},
       {warning(56,
                "texture 2 takes slot 2, which line 20 gives a framebuffer: one slot holds one "
                "resource, and the ops of the other kind do nothing",
                "slot-reuse")},
       ""},
      {"one slot made twice",
       {{"framebuffer 2 256", "framebuffer 1 256"}},
       {warning(20,
                "framebuffer 1 makes slot 1 again (line 19 makes it first): the later replaces "
                "the earlier; bind_framebuffer 1 binds it again",
                "slot-reuse"),
        warning(36, "framebuffer_texture 2: no framebuffer op makes slot 2", "unmade-framebuffer"),
        warning(43, "bind_framebuffer 2: no framebuffer op makes slot 2", "unmade-framebuffer")},
       ""},
      {"an image bound again by a second texture op",
       {{"  uniform_int picture = 1\n", "  uniform_int picture = 1\n  texture 3 logo_png flag\n"}},
       {},
       ""},
      {"a slot given a second image",
       {{"  uniform_int picture = 1\n", "  uniform_int picture = 1\n  texture 3 copy_frag\n"}},
       {warning(47, "texture 3 draws 'copy_frag', which is not a PNG: it shows no image",
                "not-png"),
        warning(57,
                "texture 3 makes slot 3 again with another image (line 47 makes it first): "
                "every texture op of the slot binds the later image",
                "slot-reuse")},
       ""},
      {"a pass that samples its own target",
       {{"framebuffer_texture 1 0 1\n  uniform_int picture",
         "framebuffer_texture 2 0 1\n  uniform_int picture"}},
       {warning(45,
                "framebuffer_texture 2 samples slot 2 while the quad at line 47 draws into it "
                "(line 43 binds it): what it reads is undefined; draw into another framebuffer "
                "and read that in the next pass",
                "own-target")},
       ""},
      {"a misspelled track",
       {{"sync(fade)", "sync(fdae)"}},
       {warning(61, "sync(fdae) reads track 'fdae', which no key sets: it reads 0", "unset-track"),
        warning(74,
                "key on track 'fade', which nothing reads: no expression has sync(fade) or "
                "syncInt(fade)",
                "unread-track")},
       ""},
      {"a misspelled variable",
       {{"angle = angle", "angle = angel"}},
       {warning(38,
                "variable 'angel' is read, but no set_float or set_int writes it and the engine "
                "provides only TIME, viewport.x, viewport.y, viewport.w and viewport.h: it "
                "reads 0",
                "unwritten-variable")},
       ""},
      {"two files with one id",
       {{"copy_frag  2003", "copy_frag  2002"}},
       {warning(7,
                "file 'copy_frag' has the id 2002 of file 'trail_frag' (line 6): every op that "
                "names either gets the first record of that id",
                "duplicate-file-id")},
       ""},
      {"a zero duration",
       {{"durations 2 3 3", "durations 2 0 3"}},
       {warning(66, "duration 1 is 0: cues 1 and 2 fall at the same time", "zero-duration")},
       ""},
      {"keys out of time order",
       {{"key fade cue 0 = 0 ~\nkey fade cue 1 = 1\n",
         "key fade cue 1 = 1\nkey fade cue 0 = 0 ~\n"}},
       {warning(75,
                "key of 'fade' at cue 0 comes after its key at the later cue 1 (line 74): keys "
                "take the order of time",
                "key-order")},
       ""},
      // quiet names a slot or a symbol as the statements write them.
      {"quiet of a slot written with leading zeros",
       {{"framebuffer_texture 1 0 1\n  texture", "framebuffer_texture 4 0 1\n  texture"},
        {"", "quiet unmade-framebuffer 004\n"}},
       {},
       ""},
      {"quiet of a slot in hexadecimal",
       {{"framebuffer_texture 1 0 1\n  texture", "framebuffer_texture 4 0 1\n  texture"},
        {"", "quiet unmade-framebuffer 0x4\n"}},
       {},
       ""},
      {"quiet of another slot keeps the warning",
       {{"framebuffer_texture 1 0 1\n  texture", "framebuffer_texture 4 0 1\n  texture"},
        {"", "quiet unmade-framebuffer 0x40\n"}},
       {warning(56, "framebuffer_texture 4: no framebuffer op makes slot 4", "unmade-framebuffer")},
       ""},
      {"quiet of a track by its symbol index",
       {{"key spots cue 1 = int 2", "key spots cue 1 = 2"}, {"", "quiet mixed-track %6\n"}},
       {},
       ""},
      {"--werror makes a warning fatal",
       {{"texture 3 logo_png", "texture 2 logo_png"}},
       {warning(56,
                "texture 2 takes slot 2, which line 20 gives a framebuffer: one slot holds one "
                "resource, and the ops of the other kind do nothing",
                "slot-reuse")},
       "feedback.qzp: 1 warning, which --werror makes errors",
       true},
      // The guide's right ways round the trap, and what only looks wrong.
      {"a screen bind with another flag byte",
       {{"bind_framebuffer 0 screen", "bind_framebuffer 7 screen 2"}},
       {},
       ""},
      {"a float times a float", {{"TIME * sync(speed)", "TIME * 0.5 * sync(speed)"}}, {}, ""},
      {"a float plus a negative float",
       {{"decay = sync(decay)", "decay = sync(decay) + -0.1"}},
       {},
       ""},
      {"a float negated by a product",
       {{"decay = sync(decay)", "decay = sync(decay) * -1.0"}},
       {},
       ""},
      {"a float divided by a float 0", {{"size = 256.0", "size = 256.0 / 0.0"}}, {}, ""},
      {"an attachment given as a float",
       {{"framebuffer_texture 2 0 1", "framebuffer_texture 2 0.0 1.0"}},
       {},
       ""},
  };
  // The table is a local static, built at the first call and kept until the program ends, so the
  // reference stays valid for the callers' loops. Being built only when a test first asks for it,
  // it can use kFile, which is initialised by then.
  return rows;
}

// The baseline for the table: if the plain project already gave a message, the rows could not tell
// what their own edits cause.
TEST(FeedbackChecks, TheProjectAsWrittenPacksWithoutAWord) {
  TempDir dir;
  // Packing with werror makes a stray warning fail the pack itself, not just the check of the
  // warning list.
  PackResult r = pack_copy(dir, {}, true);
  // An assertion that ends the test, because the checks after it say nothing useful about a pack
  // that failed; the message shows pack's own error.
  ASSERT_TRUE(r.ok()) << r.error;
  // The text after the check is evaluated only when the check fails, so front() is not called on
  // an empty list.
  EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
  // A floor and not an exact size: it catches an empty or nearly empty blob, yet lets the packed
  // format and the project change without an update here.
  EXPECT_GT(r.blob.size(), 1000u);
}

// Packs the edited project once for each row and compares error, warnings and blob. The three
// checks do not stop the test, so one run reports all that differs in a row and still goes on to
// the rows after it.
TEST(FeedbackChecks, EachMistakeIsReportedAtItsLine) {
  for (const Mistake& row : mistakes()) {
    // The checks below are the same lines for all rows, so without this trace a failure would not
    // tell which row it came from.
    SCOPED_TRACE(row.what);
    // Declared inside the loop to give each row a directory object of its own, so the edited copy
    // of one row is not the starting point of the next.
    TempDir dir;
    PackResult r = pack_copy(dir, row.edits, row.werror);
    // Compared in full, and against "" for rows without an error, so an edit that should only warn
    // fails here if it stops the pack.
    EXPECT_EQ(r.error, row.error);
    // This holds for the rows with an error too: apart from the --werror row they expect no
    // warnings, so an error must not bring a warning along with it.
    EXPECT_EQ(r.warnings, row.warnings);
    // Ties the blob to the error in both directions: a failed pack must hand back no bytes, and a
    // pack that only warns must still write the show.
    EXPECT_EQ(r.blob.empty(), !row.error.empty());
  }
}

// The table above shows every kind of warning in the list at work (but the
// minifier's, which only --minify gives: its pack test shows it).
TEST(FeedbackChecks, EveryWarningKindHasAMistake) {
  // A set, since several rows expect the same kind and one of them is enough.
  std::set<std::string> shown;
  // Takes the tail from the last opening bracket, brackets included, so "... [slot-reuse]" gives
  // "[slot-reuse]" whatever the message says before it. These are the expected texts and not
  // pack's output: that pack really gives them is shown by EachMistakeIsReportedAtItsLine, and the
  // two tests prove the coverage only together. A warning text without a bracket would make substr
  // throw, so rows should build theirs with warning().
  for (const Mistake& row : mistakes())
    for (const std::string& w : row.warnings) shown.insert(w.substr(w.rfind('[')));
  // Runs over the list of kinds and not over the rows, so a kind newly added to warning_kinds()
  // fails here until a row of the table provokes it. The opposite case, a row whose kind is not in
  // the list, goes unnoticed by this loop.
  for (const WarningKindInfo& kind : warning_kinds())
    if (kind.kind != WarningKind::UnminifiedShader) EXPECT_TRUE(shown.count("[" + std::string(kind.name) + "]")) << kind.name;
}

// Both documents give every kind of the list a row of its table.
TEST(FeedbackChecks, TheDocumentsListEveryWarningKind) {
  // The names are relative to QZ_DOCS_DIR, which the build must define; renaming or moving either
  // document means a change here.
  for (const char* document : {"making-a-project.md", "project-format.md"}) {
    // Nothing checks the open directly: a file that cannot be opened reads as empty text, which
    // the assertion below turns into a failure that names the document.
    std::ifstream in(std::filesystem::path(QZ_DOCS_DIR) / document, std::ios::binary);
    // Stream buffer iterators copy the characters as they are, spaces included. Formatted reading
    // would skip white space, and the search below depends on the spaces around a name.
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Ends the whole test, so when the first document cannot be read the second is not looked at.
    // Without it, an unreadable document would give one misleading failure for each kind.
    ASSERT_FALSE(text.empty()) << document;
    // Looks for the name in backquotes as a complete table cell, with a bar and exactly one space
    // on both sides. A mention in running text does not count, nor does a longer name that
    // contains this one. The match is literal, so padding the column with more spaces to line it
    // up would fail the test although the row is there. Failures do not stop the loop, so one run
    // lists all the kinds that a document lacks.
    for (const WarningKindInfo& kind : warning_kinds())
      EXPECT_NE(text.find("| `" + std::string(kind.name) + "` |"), std::string::npos)
          << document << " has no row for " << kind.name;
  }
}

}  // namespace
}  // namespace qz::source
