// The preview's key edits on source text: each row is a source before, the
// edit, and the source after (or the refusal). Every byte that is not the
// edited key line's must come through unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "tools/preview/preview_editor.h"
#include "tools/preview/sync_edit.h"
#include "tools/source/project_source.h"
#include "common/convert.h"
#include "project/project_model.h"
#include "project/sync_table.h"
#include "tools/source/blob_content.h"

namespace qz::preview {
namespace {

// The index matters as well as the name: a key line may name its track as `%3`, and that must
// match this track while `%4` must not. Tests that parse and bake the source use index 0 instead,
// because blue is then the first track the source itself brings up.
const TrackRef kBlue{"blue", 3};

// ToggleRamp and Delete rows leave the value at 0.0 because those edits take no number. Nudge
// reads it as a step to add to the key, SetValue and Add as the key's new value.
KeyEditRequest request(KeyEdit edit, uint16_t cue, double value = 0.0,
                       const TrackRef& track = kBlue) {
  return {edit, track, cue, value};
}

// A null `after` and an empty one differ: null expects a refusal, while an empty string would
// expect a successful edit that leaves no text. The texts are C strings, so a row cannot hold a
// zero byte.
struct EditCase {
  const char* name;
  const char* before;
  KeyEditRequest request;
  const char* after;                       // null: refused
  const char* message;                     // the result's message
};

// The checks are EXPECTs carrying the row's name, so one failing row is reported and the rest of
// the table still runs. The message is compared for refusals and successes alike.
void check(const EditCase& c) {
  KeyEditResult result = edit_key(c.before, c.request);
  EXPECT_EQ(result.message, c.message) << c.name;
  // The null test has to come first, since `after` can be compared as text only when it is set. A
  // refusal must also hand back empty text, so a half-made edit cannot be taken for a result.
  if (c.after == nullptr) {
    EXPECT_FALSE(result.ok) << c.name;
    EXPECT_EQ(result.text, "") << c.name;
  } else {
    EXPECT_TRUE(result.ok) << c.name;
    EXPECT_EQ(result.text, c.after) << c.name;
  }
}

// Only the number's own characters may change; spacing, comment, ramp mark, line end and byte
// order mark stay. Nudging 0.25 by 0.01 gives 0.26. Nudging 0.1 by -0.1 must print 0: a
// single-precision 0.1 less the double 0.1 would leave about 1.5e-9.
TEST(SyncEdit, ValuesAreRewrittenInTheirLineOnly) {
  // Int keys are unsigned 32-bit, so 4 nudged by -10 would be -6 and is refused, not wrapped or
  // clamped. For float keys the limit is the single range, about 3.4e38, which 1e39 exceeds. `int
  // 010` nudged by 1 becomes 11; read as octal it would have become 9.
  const EditCase cases[] = {
      {"nudge up keeps the comment and the spacing",
       "durations 5 5\nkey  blue cue 1 =   0.25   # half\nkey blue cue 2 = 1\n",
       request(KeyEdit::Nudge, 1, 0.01),
       "durations 5 5\nkey  blue cue 1 =   0.26   # half\nkey blue cue 2 = 1\n",
       "blue cue 1 = 0.26"},
      {"nudge down to zero is 0, not a float's remainder", "key blue cue 0 = 0.1\n",
       request(KeyEdit::Nudge, 0, -0.1), "key blue cue 0 = 0\n", "blue cue 0 = 0"},
      {"nudge keeps the ramp", "key blue cue 0 = 1 ~\n", request(KeyEdit::Nudge, 0, -0.5),
       "key blue cue 0 = 0.5 ~\n", "blue cue 0 = 0.5"},
      {"CR LF line ends stay", "key blue cue 0 = 1\r\nkey blue cue 1 = 2\r\n",
       request(KeyEdit::SetValue, 1, -3.5), "key blue cue 0 = 1\r\nkey blue cue 1 = -3.5\r\n",
       "blue cue 1 = -3.5"},
      {"a last line without a line end", "key blue cue 0 = 1", request(KeyEdit::SetValue, 0, 2),
       "key blue cue 0 = 2", "blue cue 0 = 2"},
      {"lone CR line ends are lines too", "key blue cue 0 = 1\rkey blue cue 1 = 2\r",
       request(KeyEdit::SetValue, 1, 3), "key blue cue 0 = 1\rkey blue cue 1 = 3\r",
       "blue cue 1 = 3"},
      {"a byte order mark before the first key", "\xEF\xBB\xBFkey blue cue 0 = 1\n",
       request(KeyEdit::SetValue, 0, 2), "\xEF\xBB\xBFkey blue cue 0 = 2\n", "blue cue 0 = 2"},
      {"of two lines for one cue the later counts",
       "key blue cue 0 = 1\nkey red cue 0 = 1\nkey blue cue 0 = 5\n",
       request(KeyEdit::SetValue, 0, 7),
       "key blue cue 0 = 1\nkey red cue 0 = 1\nkey blue cue 0 = 7\n",
       "blue cue 0 = 7"},
      {"a quoted track name", "key \"blue\" cue 0x1 = 1\n", request(KeyEdit::SetValue, 1, 0.125),
       "key \"blue\" cue 0x1 = 0.125\n", "blue cue 1 = 0.125"},
      {"a track by its symbol index", "key %3 cue 0 = 1\nkey %4 cue 0 = 1\n",
       request(KeyEdit::Nudge, 0, 1), "key %3 cue 0 = 2\nkey %4 cue 0 = 1\n", "blue cue 0 = 2"},
      {"an int key steps as an integer", "key blue cue 0 = int 4\n",
       request(KeyEdit::Nudge, 0, 10), "key blue cue 0 = int 14\n", "blue cue 0 = 14"},
      {"an int key below zero is refused", "key blue cue 0 = int 4\n",
       request(KeyEdit::Nudge, 0, -10), nullptr, "blue cue 0: an int key holds 0 to 4294967295"},
      {"no key at the cue", "key blue cue 0 = 1\n# key blue cue 1 = 1\n",
       request(KeyEdit::Nudge, 1, 0.1), nullptr, "blue cue 1 has no key (Insert adds one)"},
      {"a track whose name only starts alike", "key blueish cue 0 = 1\n",
       request(KeyEdit::SetValue, 0, 2), nullptr, "blue cue 0 has no key (Insert adds one)"},
      {"no float beyond the single range", "key blue cue 0 = 1\n",
       request(KeyEdit::SetValue, 0, 1e39), nullptr, "blue cue 0: the value is not a number"},
      // Regression: the editor read numbers as octal where pack reads them
      // as decimal, and edited cue 10's line at cue 8.
      {"a cue with a leading zero is the decimal cue", "key blue cue 010 = 1\nkey blue cue 8 = 2\n",
       request(KeyEdit::Nudge, 8, 0.5), "key blue cue 010 = 1\nkey blue cue 8 = 2.5\n",
       "blue cue 8 = 2.5"},
      {"cue 09 is cue 9", "key blue cue 09 = 1\n", request(KeyEdit::SetValue, 9, 2),
       "key blue cue 09 = 2\n", "blue cue 9 = 2"},
      {"int 010 is ten", "key blue cue 0 = int 010\n", request(KeyEdit::Nudge, 0, 1),
       "key blue cue 0 = int 11\n", "blue cue 0 = 11"},
  };
  for (const EditCase& c : cases) check(c);
}

// Switching on puts ` ~` straight after the value, ahead of any comment. Switching off takes the
// mark and the spaces before it but leaves those after it, so `0.5   ~ # fade` becomes `0.5 #
// fade`, and on followed by off restores the line of the first row.
TEST(SyncEdit, RampsToggleAfterTheValue) {
  const EditCase cases[] = {
      {"on", "key blue cue 0 = 0.5 # fade\n", request(KeyEdit::ToggleRamp, 0),
       "key blue cue 0 = 0.5 ~ # fade\n", "blue cue 0 ramps"},
      {"off", "key blue cue 0 = 0.5   ~ # fade\n", request(KeyEdit::ToggleRamp, 0),
       "key blue cue 0 = 0.5 # fade\n", "blue cue 0 holds"},
      {"off without a space", "key blue cue 0 = 0.5~\n", request(KeyEdit::ToggleRamp, 0),
       "key blue cue 0 = 0.5\n", "blue cue 0 holds"},
      {"not for an int key", "key blue cue 0 = int 1\n", request(KeyEdit::ToggleRamp, 0), nullptr,
       "blue cue 0: an int key does not ramp"},
  };
  for (const EditCase& c : cases) check(c);
}

// The place is chosen in this order: after the track's nearest earlier key, before its first later
// key, after the last key line of any track, at the end of the text. With keys at cues 0 and 4,
// cue 2 goes between them. The new line copies its neighbour's indent, track spelling and line
// end; empty text gets a plain LF.
TEST(SyncEdit, NewKeysGoBesideTheirTracksKeys) {
  const EditCase cases[] = {
      {"after the track's key before the cue",
       "key blue cue 0 = 0\nkey blue cue 4 = 1\n\n# end\n", request(KeyEdit::Add, 2, 0.5),
       "key blue cue 0 = 0\nkey blue cue 2 = 0.5\nkey blue cue 4 = 1\n\n# end\n",
       "blue cue 2 added = 0.5"},
      {"before the track's first key after it, with its indent",
       "key red cue 0 = 1\n  key blue cue 3 = 1\n", request(KeyEdit::Add, 1, 2),
       "key red cue 0 = 1\n  key blue cue 1 = 2\n  key blue cue 3 = 1\n", "blue cue 1 added = 2"},
      {"a track without keys after the last key line",
       "key red cue 0 = 1\n# the end\n", request(KeyEdit::Add, 1, 0.25),
       "key red cue 0 = 1\nkey blue cue 1 = 0.25\n# the end\n", "blue cue 1 added = 0.25"},
      {"no key lines at all: at the end, after a line end it lacked", "durations 1",
       request(KeyEdit::Add, 0, 1), "durations 1\nkey blue cue 0 = 1\n", "blue cue 0 added = 1"},
      {"CR LF files get CR LF", "key red cue 0 = 1\r\n", request(KeyEdit::Add, 0, 1),
       "key red cue 0 = 1\r\nkey blue cue 0 = 1\r\n", "blue cue 0 added = 1"},
      {"lone CR files get a lone CR", "key red cue 0 = 1\r# end", request(KeyEdit::Add, 0, 1),
       "key red cue 0 = 1\rkey blue cue 0 = 1\r# end", "blue cue 0 added = 1"},
      {"the track written as its lines write it", "key %3 cue 0 = 1\n",
       request(KeyEdit::Add, 1, 1), "key %3 cue 0 = 1\nkey %3 cue 1 = 1\n", "blue cue 1 added = 1"},
      {"a name that is not one bare word is quoted", "",
       request(KeyEdit::Add, 0, 1, TrackRef{"two words\"", 9}),
       "key \"two words\\\"\" cue 0 = 1\n", "two words\" cue 0 added = 1"},
      {"a cue that has its key already", "key blue cue 1 = 1\n", request(KeyEdit::Add, 1, 2),
       nullptr, "blue cue 1 has a key already"},
      {"a cue written 09 has its key already", "key blue cue 09 = 1\n",
       request(KeyEdit::Add, 9, 2), nullptr, "blue cue 9 has a key already"},
  };
  for (const EditCase& c : cases) check(c);
}

// Where two lines set one cue, both must go: removing just the later one would bring the earlier
// value back to life. A line is removed together with its own line end, whichever kind that is, so
// the lines around it keep theirs.
TEST(SyncEdit, DeleteRemovesEveryLineOfTheKey) {
  const EditCase cases[] = {
      {"one line", "key blue cue 0 = 0\nkey blue cue 1 = 1\nkey blue cue 2 = 2\n",
       request(KeyEdit::Delete, 1), "key blue cue 0 = 0\nkey blue cue 2 = 2\n",
       "blue cue 1 deleted"},
      {"both lines of a replaced key", "key blue cue 1 = 1\n# x\nkey blue cue 1 = 2 ~\r\n",
       request(KeyEdit::Delete, 1), "# x\n", "blue cue 1 deleted"},
      {"the last line without a line end", "key red cue 0 = 1\nkey blue cue 0 = 2",
       request(KeyEdit::Delete, 0), "key red cue 0 = 1\n", "blue cue 0 deleted"},
      {"a lone CR line and nothing else", "# a\rkey blue cue 0 = 2\r# b\r",
       request(KeyEdit::Delete, 0), "# a\r# b\r", "blue cue 0 deleted"},
      // Regression: the comment went with the key it stood beside.
      {"a comment beside the key stays, as a line of its own at its indent",
       "key blue cue 0 = 0\n  key blue cue 1 = 1  # the peak\r\nkey blue cue 2 = 2\n",
       request(KeyEdit::Delete, 1), "key blue cue 0 = 0\n  # the peak\r\nkey blue cue 2 = 2\n",
       "blue cue 1 deleted"},
      {"nothing to delete", "key red cue 0 = 1\n", request(KeyEdit::Delete, 0), nullptr,
       "blue cue 0 has no key"},
  };
  for (const EditCase& c : cases) check(c);
}

TEST(SyncEdit, EditsUndoneInTurnGiveTheFileBack) {
  const std::string original = "# blue\r\nkey blue cue 0 = 0.25 # a\r\nkey blue cue 2 = 1\r\n";
  // Each edit starts from the text the one before it produced, so a stray byte left by an early
  // edit shows up in the final comparison.
  std::vector<std::string> texts{original};
  // Traced on the original: the nudge turns 0.25 into 0.35, the new cue 1 lands between cues 0 and
  // 2, the toggle gives that new line its `~`, and the delete takes cue 2. The comment and the CR
  // LF ends come through all four.
  for (KeyEditRequest r : {request(KeyEdit::Nudge, 0, 0.1), request(KeyEdit::Add, 1, 0.5),
                           request(KeyEdit::ToggleRamp, 1), request(KeyEdit::Delete, 2)}) {
    KeyEditResult result = edit_key(texts.back(), r);
    // Stops at a refusal, because a refused edit returns empty text and the next edit would then
    // run on nothing.
    ASSERT_TRUE(result.ok) << result.message;
    texts.push_back(result.text);
  }
  EXPECT_EQ(texts.back(), "# blue\r\nkey blue cue 0 = 0.35 # a\r\nkey blue cue 1 = 0.5 ~\r\n");
  EXPECT_EQ(texts.front(), original);
}

// The value, int flag and ramp flag come back through the reference arguments, and the return
// value says whether the cue has a key. They are checked only after a call that returned true. An
// int key's value arrives as a double too.
TEST(SyncEdit, KeyValueReadsTheEffectiveLine) {
  double value = 0.0;
  bool is_int = false, ramp = false;
  EXPECT_TRUE(key_value("key blue cue 1 = 1\nkey blue cue 1 = 0.5 ~\n", kBlue, 1, value, is_int,
                        ramp));
  EXPECT_DOUBLE_EQ(value, 0.5);
  EXPECT_FALSE(is_int);
  EXPECT_TRUE(ramp);
  EXPECT_TRUE(key_value("key blue cue 0 = int 12\n", kBlue, 0, value, is_int, ramp));
  EXPECT_DOUBLE_EQ(value, 12.0);
  EXPECT_TRUE(is_int);
  EXPECT_FALSE(key_value("key blue cue 0 = 1\n", kBlue, 1, value, is_int, ramp));
  // Lines that are not well-formed keys are no keys.
  EXPECT_FALSE(key_value("key blue cue = 1\nkey blue cue x = 1\n", kBlue, 0, value, is_int, ramp));
}

// The track's baked values at `times`, as the engine reads them.
std::vector<float> sampled(const std::string& text, uint16_t track,
                           const std::vector<float>& times) {
  // The text takes the whole route to playback: parsed, encoded as a blob, deserialized, baked
  // into a table and sampled. The track is picked by its index in that table, not by name.
  source::SourceResult parsed = source::parse_source_text(text, "t.qzp", "");
  // A fatal assertion cannot be used in a function that returns a value, so a parse failure is
  // recorded here and the function carries on.
  EXPECT_TRUE(parsed.ok()) << parsed.error;
  SyncTable table = bake(deserialize(source::encode_blob(parsed.content)).timeline);
  std::vector<float> out;
  for (float t : times) out.push_back(sample_float(table, track, t));
  return out;
}

// Regression: a key inserted inside a ramp came without `~`, and the rest of
// the ramp after it became a hold.
TEST(SyncEdit, AKeyInsertedInARampKeepsItsCurve) {
  // With four durations of 1, cue n starts at time n. The ramp from 0 at cue 0 to 2 at cue 4 rises
  // by 0.5 per unit of time, so it stands at 0.5 where cue 1 starts.
  const std::string before = "durations 1 1 1 1\nkey blue cue 0 = 0 ~\nkey blue cue 4 = 2\n";
  const TrackRef blue{"blue", 0};
  // The times fall before, on and after the new key at 1.0, and reach the ramp's end at 4.0. The
  // ones between 1 and 4 would expose a hold: at 2.5 the ramp gives 1.25, a held key would still
  // give 0.5.
  const std::vector<float> times = {0.0f, 0.5f, 1.0f, 1.25f, 1.5f, 2.5f, 3.75f, 4.0f};
  std::vector<float> old = sampled(before, 0, times);
  // The value the panel gives a new key at cue 1: the ramp's where the cue starts.
  float at_cue = sampled(before, 0, {1.0f})[0];
  // The request carries just the number; the edit itself decides on the `~`. It adds the mark when
  // the track's effective key before the cue ramps and a later key of the same track exists to
  // ramp towards.
  KeyEditResult added = edit_key(before, request(KeyEdit::Add, 1, at_cue, blue));
  ASSERT_TRUE(added.ok) << added.message;
  EXPECT_EQ(added.text,
            "durations 1 1 1 1\nkey blue cue 0 = 0 ~\nkey blue cue 1 = 0.5 ~\nkey blue cue 4 = 2\n");
  std::vector<float> now = sampled(added.text, 0, times);
  // The curves are compared within a tolerance because the new key's value passes through decimal
  // text and the ramp is now computed in two pieces, which may round differently.
  for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(now[i], old[i], 1e-5) << times[i];
  // Outside a ramp a new key holds, as it always did.
  const EditCase holds[] = {
      {"after the last key of a ramp", "key blue cue 0 = 0 ~\n", request(KeyEdit::Add, 2, 1),
       "key blue cue 0 = 0 ~\nkey blue cue 2 = 1\n", "blue cue 2 added = 1"},
      {"after a hold", "key blue cue 0 = 0\nkey blue cue 4 = 1\n", request(KeyEdit::Add, 2, 0),
       "key blue cue 0 = 0\nkey blue cue 2 = 0\nkey blue cue 4 = 1\n", "blue cue 2 added = 0"},
      {"the later line of a cue decides",
       "key blue cue 0 = 0 ~\nkey blue cue 0 = 0\nkey blue cue 4 = 1\n",
       request(KeyEdit::Add, 2, 0),
       "key blue cue 0 = 0 ~\nkey blue cue 0 = 0\nkey blue cue 2 = 0\nkey blue cue 4 = 1\n",
       "blue cue 2 added = 0"},
      {"a ramp of another track", "key red cue 0 = 0 ~\nkey red cue 4 = 1\nkey blue cue 4 = 1\n",
       request(KeyEdit::Add, 2, 0),
       "key red cue 0 = 0 ~\nkey red cue 4 = 1\nkey blue cue 2 = 0\nkey blue cue 4 = 1\n",
       "blue cue 2 added = 0"},
  };
  // These rows each lack one condition for a ramp: no later key to reach, an earlier key that
  // holds, an earlier ramp replaced by a later line for its cue, or a ramp that belongs to another
  // track.
  for (const EditCase& c : holds) check(c);
}

TEST(SyncEdit, TheIndexReadsEveryKeyAsThePackerDoes) {
  // Quoted, indexed and indented track words, numbers with leading zeros and
  // in hex, a comment right after the value: each key the parser packs is
  // the key the index finds, at the same cue with the same value.
  const std::string text =
      "durations 1 1 1 1 1 1 1 1 1 1 1\n"
      "key blue cue 010 = 0.5\n"
      "key \"blue\" cue 0x2 = int 07\n"
      "\tkey %0 cue 09 = 1e-3 ~\n"
      "key  blue cue 3 =2#c\n"
      "key blue cue 4 = 0.25\rkey blue cue 4 = 0.75\r\n";
  // The parser's records are the reference here. If the index read a cue or a number differently,
  // the preview would edit another line than the one that plays.
  source::SourceResult parsed = source::parse_source_text(text, "t.qzp", "");
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  // The text also writes this track as `%0`, so the index must be 0 for that line to count as
  // blue's.
  const TrackRef blue{"blue", 0};
  KeyIndex index(text);
  // Of two keys at one cue the engine keeps the later.
  std::map<uint16_t, source::FloatKeyRecord> effective;
  // Assigning by cue lets a later record overwrite an earlier one, which relies on the records
  // standing in source order. Cue 4 thus ends as 0.75, not 0.25.
  for (const source::FloatKeyRecord& k : parsed.content.timeline.float_keys) effective[k.cue] = k;
  for (const auto& [cue, k] : effective) {
    std::optional<KeyValue> found = index.value(blue, k.cue);
    ASSERT_TRUE(found) << k.cue;
    EXPECT_FALSE(found->is_int) << k.cue;
    // The index keeps a double and the record the bits of a float, so the double is narrowed
    // before an exact comparison. Without that, 1e-3 would differ, since its double and single
    // forms are not equal.
    EXPECT_EQ(float(found->value), bits_float(k.bits)) << k.cue;
    EXPECT_EQ(found->ramp, k.interpolate != 0) << k.cue;
  }
  for (const source::IntKeyRecord& k : parsed.content.timeline.int_keys) {
    std::optional<KeyValue> found = index.value(blue, k.cue);
    ASSERT_TRUE(found) << k.cue;
    EXPECT_TRUE(found->is_int) << k.cue;
    // Exact equality is fine here: a double holds every 32-bit integer without rounding.
    EXPECT_EQ(found->value, double(k.value)) << k.cue;
  }
  // Checks the other direction, that the index has no lines the parser did not pack. Replaced keys
  // count on both sides: five float records, two of them for cue 4, and one int record against six
  // key lines.
  EXPECT_EQ(parsed.content.timeline.float_keys.size() + parsed.content.timeline.int_keys.size(),
            index.lines().size());
  // Cue 1 has no key although the text holds `010`, so a cue must match as a whole number and not
  // by its leading digits.
  EXPECT_FALSE(index.value(blue, 1));
  EXPECT_EQ(index.value(blue, 4)->value, 0.75);   // the later line of cue 4
}

}  // namespace
}  // namespace qz::preview

namespace qz::preview {
namespace {

// The editor on a real file: what the preview's keys do to the source.
class SourceEditorFile : public testing::Test {
 protected:
  // The test's own name is part of the file name, so tests of this fixture that run at the same
  // time do not write over each other's source.
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() /
             ("source-editor-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
              "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".qzp"))
                .string();
    write(kOriginal);
  }
  // Removing a file that is already gone is no error, which the test that deletes its source
  // depends on.
  void TearDown() override { std::filesystem::remove(path_); }
  // Binary mode keeps the CR LF ends as given on any platform. The stream is a temporary, so it is
  // flushed and closed before the next statement reads the file.
  void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string read() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Holds blue keys at cues 0 and 1 and none for red, so the panel test can both set an existing
  // key and add a missing one.
  static constexpr const char* kOriginal = "# t\r\nkey blue cue 0 = 0.25\r\nkey blue cue 1 = 1\r\n";
  std::string path_;
};

TEST_F(SourceEditorFile, EditsThenUndoGiveTheFileBackByteForByte) {
  SourceEditor editor(path_);
  // The reload gives the editor its base text, and an edit before it is refused. After that the
  // editor follows its own writes: the two undos below run without a reload between them.
  editor.reloaded();
  ASSERT_TRUE(editor.edit(request(KeyEdit::Nudge, 0, 0.1)).ok);
  EXPECT_EQ(read(), "# t\r\nkey blue cue 0 = 0.35\r\nkey blue cue 1 = 1\r\n");
  // The reload of the preview's own edit keeps the history.
  editor.reloaded();
  ASSERT_TRUE(editor.edit(request(KeyEdit::Delete, 1)).ok);
  EXPECT_EQ(editor.undo_depth(), 2u);
  // The number in the message is what remains after this undo: two edits leave 1, then 0. A
  // further undo is refused and leaves the file alone.
  EXPECT_EQ(editor.undo().message, "undone (1 more to undo)");
  EXPECT_EQ(editor.undo().message, "undone (0 more to undo)");
  EXPECT_EQ(read(), kOriginal);
  KeyEditResult nothing = editor.undo();
  EXPECT_FALSE(nothing.ok);
  EXPECT_EQ(nothing.message, "no edit of the preview's to undo");
  EXPECT_EQ(read(), kOriginal);
}

TEST_F(SourceEditorFile, AFileChangedOutsideIsNotTouched) {
  SourceEditor editor(path_);
  // Before the first reload the editor knows no text to start from.
  EXPECT_FALSE(editor.edit(request(KeyEdit::Nudge, 0, 0.1)).ok);
  editor.reloaded();
  ASSERT_TRUE(editor.edit(request(KeyEdit::Nudge, 0, 0.1)).ok);
  // A save from the text editor that no reload has read yet.
  const std::string outside = "# saved outside\nkey blue cue 0 = 9\n";
  // Edit and undo both compare the file on disk with the text the editor last loaded or wrote. A
  // difference refuses both, so a save made elsewhere is not overwritten.
  write(outside);
  std::string name = std::filesystem::path(path_).filename().string();
  // This message names the file without its folder, so the expected text is built from the file
  // name alone.
  std::string refused = name + " changed on disk since the last reload; nothing was changed";
  EXPECT_EQ(editor.edit(request(KeyEdit::Nudge, 0, 0.1)).message, refused);
  EXPECT_EQ(editor.undo().message, refused);
  EXPECT_EQ(read(), outside);
  // Once reloaded, the outside text is the base, and undoing past it would
  // overwrite it: the history is gone.
  editor.reloaded();
  EXPECT_EQ(editor.undo_depth(), 0u);
  EXPECT_TRUE(editor.edit(request(KeyEdit::SetValue, 0, 1)).ok);
  EXPECT_EQ(read(), "# saved outside\nkey blue cue 0 = 1\n");
}

// Characters of a number arrive as Text events; Enter and Escape arrive as KeyDown events, built
// by the next helper.
PreviewEvent typed(char c) {
  PreviewEvent e;
  e.kind = PreviewEvent::Kind::Text;
  e.text = c;
  return e;
}

PreviewEvent pressed(PreviewKey k) {
  PreviewEvent e;
  e.kind = PreviewEvent::Kind::KeyDown;
  e.key = k;
  return e;
}

// The panel's editing as the keys drive it: a typed value sets the key
// where there is one and adds it where there is none; Up and Down go round.
TEST_F(SourceEditorFile, ThePanelTypesValuesAndSelectsTracks) {
  SyncEditing editing(path_, "show.qzp");
  // The first track in the list starts out selected, so the first typed value goes to blue.
  editing.set_tracks({{"blue", 3}, {"red", 4}});
  editing.reloaded();
  // The cue is 1 for the whole test. The function stands for a track's current value, which an Add
  // from a key press uses: 0.75 for blue.
  EditPlace place{true, 1, [](const TrackRef& t) { return t.name == "blue" ? 0.75 : 0.5; }};
  // A failed ASSERT inside a lambda leaves only the lambda, not the test.
  auto type_value = [&](const char* text) {
    ASSERT_TRUE(editing.start_typing());
    for (const char* c = text; *c; ++c) EXPECT_TRUE(editing.type(typed(*c), place));
    // The call still returns true: while a value is being typed the character is consumed, so it
    // cannot act as a shortcut, but it does not enter the number.
    EXPECT_TRUE(editing.type(typed('x'), place));       // not a number's character: dropped
    EXPECT_TRUE(editing.type(pressed(PreviewKey::Enter), place));
  };
  type_value("2.5");                                    // blue has a key at cue 1: set
  EXPECT_EQ(read(), "# t\r\nkey blue cue 0 = 0.25\r\nkey blue cue 1 = 2.5\r\n");
  // Asking clears the answer, so one write is reported once and the second call returns false.
  EXPECT_TRUE(editing.take_written());
  EXPECT_FALSE(editing.take_written());
  editing.reloaded();
  // The argument is a step through the list, and it wraps: with two tracks, one step goes from
  // blue to red and the next from red back to blue.
  editing.select(1);                                    // from blue (the first) to red
  // Sign and exponent are accepted while typing, and the number is written in plain form, so
  // `-1e1` becomes -10.
  type_value("-1e1");                                   // red has none: added
  EXPECT_EQ(read(), "# t\r\nkey blue cue 0 = 0.25\r\nkey blue cue 1 = 2.5\r\n"
                    "key red cue 1 = -10\r\n");
  editing.reloaded();
  editing.select(1);                                    // round to blue
  // Deleting first makes room for the Add, which would be refused at a cue that has a key. The new
  // line returns to its place after blue's cue 0, ahead of red's line.
  editing.edit(KeyEdit::Delete, place);
  editing.reloaded();
  editing.edit(KeyEdit::Add, place);                    // the track's value now
  EXPECT_EQ(read(), "# t\r\nkey blue cue 0 = 0.25\r\nkey blue cue 1 = 0.75\r\n"
                    "key red cue 1 = -10\r\n");
  PanelState state;
  editing.reloaded();
  // The panel shows the key at the place's cue for each track, read from the reloaded source. The
  // message is still that of the last edit, since a reload does not clear it.
  editing.fill_panel(state, place);
  ASSERT_EQ(state.tracks.size(), 2u);
  EXPECT_TRUE(state.tracks[0].selected);
  EXPECT_EQ(state.tracks[0].key, 0.75);
  EXPECT_EQ(state.tracks[1].key, -10.0);
  EXPECT_EQ(state.message, "blue cue 1 added = 0.75");
  // Escape drops a typed value; a blob is no source to edit.
  ASSERT_TRUE(editing.start_typing());
  EXPECT_TRUE(editing.type(typed('9'), place));
  EXPECT_TRUE(editing.type(pressed(PreviewKey::Escape), place));
  // After Escape no typing is under way, so the same character is no longer consumed and the call
  // returns false.
  EXPECT_FALSE(editing.type(typed('9'), place));
  // Without a path there is no file to write, and the second argument is the name shown in the
  // refusal.
  SyncEditing blob(std::nullopt, "show.blob");
  blob.set_tracks({{"blue", 3}});
  blob.edit(KeyEdit::Nudge, place, 1.0);
  PanelState blob_state;
  blob.fill_panel(blob_state, place);
  EXPECT_EQ(blob_state.message, "only a project source can be edited, not show.blob");
}

TEST_F(SourceEditorFile, AMissingFileIsAMessage) {
  SourceEditor editor(path_);
  editor.reloaded();
  // Removed after the reload, so the editor has its base text and the refusal comes from reading
  // the file again, which an edit does before it writes. The edit does not create the file anew.
  std::filesystem::remove(path_);
  KeyEditResult result = editor.edit(request(KeyEdit::Nudge, 0, 0.1));
  EXPECT_FALSE(result.ok);
  // The reader's reason follows, in the system's words.
  EXPECT_EQ(result.message.rfind("cannot read " + path_ + ": ", 0), 0u) << result.message;
}

}  // namespace
}  // namespace qz::preview
