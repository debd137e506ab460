// quenzel-tool's inspect, sample and eval, run as a user runs them: exact
// output, exit status 1 with one message and nothing on standard output for
// malformed input, status 2 for usage errors. The tool's path is argument 1.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "project/tests/blob_builder.h"
#include "tools/tests/run_tool.h"

namespace {

using namespace qz::test;

// Set once in main before the tests run; every run of the tool goes through it.
std::string g_tool;

// Built from a range and not from a C string, so zero bytes inside the blob are kept.
std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

ToolRun tool(const std::vector<std::string>& args) { return run_tool(g_tool, args); }

// Ops, odd symbol texts, two assets, and a timeline with a ramp on track 4
// (0 -> 1 over 0 .. 3 s), an integer hold on track 3 and a NaN value.
Bytes small_project() {
  // The durations add up to the cue times: 1 and 2 give cues at 0, 1 and 3 s, and the -infinity
  // gives a last cue at -inf. A key names its cue first and then its track, so {2, 4, 1.0f, false}
  // is the value 1 on track 4 at 3 s, and the integer {1, 3, 7} is 7 on track 3 at 1 s.
  return project_blob({
      ops_section(hex("E0 E2 00 00 E1 09 00 01 00 00 00 15 00 00 00 16 04 01 01 00 00 00 00")),
      symbols_section({"Grid", "TIME", "caf\xC3\xA9\"\\\x01", "sync", "cam0", "syncInt"}),
      assets_section({{5, hex("04 00 01 00")}, {6, {'a', 'b', 'c'}}}),
      timeline_section({1.0f, 2.0f, -std::numeric_limits<float>::infinity()},
                       {{0, 4, 0.0f, true}, {2, 4, 1.0f, false}, {1, 1, std::nanf(""), false}},
                       {{1, 3, 7}}),
  });
}

class ToolContract : public ::testing::Test {
 protected:
  // Each test gets a fresh file of its own, and TearDown removes it.
  void SetUp() override { blob = temp_file(as_text(small_project())); }
  void TearDown() override { std::remove(blob.c_str()); }
  std::string blob;
};

// Keys come out ordered by track and then time, not in the order they were given. Infinite and NaN
// numbers are quoted, as JSON has no number for them, and text beyond ASCII is escaped byte by
// byte. Asset 0 is listed although small_project adds only 5 and 6. The table has 361 rows for 3
// s, which is 3 * 120 + 1, and tracks 1 to 4 make 4 columns.
TEST_F(ToolContract, InspectPrintsTheProjectAsOneJsonObject) {
  ToolRun r = tool({"inspect", blob});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, R"({
  "ops": [
    {"kind":0, "flag":0, "index":0, "asset_a":0, "asset_b":0, "formats":[0,0,0,0]},
    {"kind":2, "flag":0, "index":0, "asset_a":0, "asset_b":0, "formats":[0,0,0,0]},
    {"kind":1, "flag":0, "index":0, "asset_a":0, "asset_b":0, "formats":[0,0,0,0]},
    {"kind":12, "flag":0, "index":1, "asset_a":21, "asset_b":22, "formats":[1,1,0,0]}
  ],
  "symbols": [
    "Grid",
    "TIME",
    "caf\u00c3\u00a9\"\\\u0001",
    "sync",
    "cam0",
    "syncInt"
  ],
  "assets": [
    {"id":0, "size":1, "sha256":"6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d"},
    {"id":5, "size":4, "sha256":"6b1f7cb26cb0c788ec2bdcc2d9d561d1f6dd837d3cb622a18192b802a10829c1"},
    {"id":6, "size":3, "sha256":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}
  ],
  "timeline": {
    "cues": [0, 1, 3, "-inf"],
    "keys": [
      {"track":1, "time":1, "kind":"float", "interpolate":false, "value":"nan"},
      {"track":3, "time":1, "kind":"int", "interpolate":false, "value":7},
      {"track":4, "time":0, "kind":"float", "interpolate":true, "value":0},
      {"track":4, "time":3, "kind":"float", "interpolate":false, "value":1}
    ]
  },
  "sync": {"rows":361, "cols":4, "first":1, "last":4}
}
)");
}

// Without keys the first track is 65535 and the last 0. The 2 columns agree with last - first + 1
// taken modulo 65536: 0 - 65535 + 1 is -65534, which wraps to 2.
TEST_F(ToolContract, InspectOfAnEmptyProject) {
  std::string empty = temp_file(as_text(project_blob({})));
  ToolRun r = tool({"inspect", empty});
  std::remove(empty.c_str());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\"ops\": [],\n  \"symbols\": [],\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"cues\": [],\n    \"keys\": []\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"sync\": {\"rows\":1, \"cols\":2, \"first\":65535, \"last\":0}"),
            std::string::npos);
}

// Each time gives one line with the float value and then the integer one. On track 4, 1.5 s is
// halfway up the ramp from 0 to 3 s, so 0.5. Times before the first key give 0, those at or past
// the last give its 1, and NaN gives 0. The hold on track 3 starts exactly at its cue: 0.99 gives
// 0 and 1 gives 7. A track without keys reads as zero.
TEST_F(ToolContract, SamplePrintsFloatAndIntegerPerTime) {
  // Negative numbers are values; options may follow them.
  ToolRun r = tool({"sample", "4", "0", "1.5", "-1", "3", "nan", "inf", "--blob", blob});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0 0\n0.5 0\n0 0\n1 1\n0 0\n1 1\n");
  ToolRun hold = tool({"sample", "--blob", blob, "3", "0.99", "1", "-inf", "1e30"});
  EXPECT_EQ(hold.out, "0 0\n7 7\n0 0\n7 7\n");
  ToolRun untracked = tool({"sample", "--blob", blob, "65535", "1"});
  EXPECT_EQ(untracked.out, "0 0\n");
}

// The expressions share one stack, and after each one its top value is popped and printed, or
// "nothing" when there is none. The fifth pushes two values and prints the int 2; the other stays
// below through the sixth, which is why the last line says "stack 1".
TEST_F(ToolContract, EvalPrintsEachPoppedValueThenTheStackDepth) {
  ToolRun r = tool({"eval", "--blob", blob, "--time", "1.5", "--float", "TIME=2.5", "--int", "n=-1",
                    "04 00 01 FF",              // the variable TIME
                    "03 00 04 03 00 03 FD",     // sync("cam0") at 1.5 s
                    "0300040300 05fd",          // syncInt("cam0"), spaces and case ignored
                    "",                         // pops the empty stack
                    "02 3F800000 01 00000002",  // leaves one value behind
                    "03 00 02"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "float 2.5\nfloat 0.5\nint 0\nnothing\nint 2\nsymbol 2\nstack 1\n");
}

// Integers are printed unsigned, so -2147483648 comes out as 2147483648. cam0 is set twice and the
// later float wins over the earlier int. At -3 s, before the first key, sync gives 0.
TEST_F(ToolContract, EvalVariablesKeepTheOrderAndTheLastKind) {
  // --int values span -2147483648 to 4294967295 as their low 32 bits.
  ToolRun r = tool({"eval", "--blob", blob, "--int", "TIME=-2147483648", "--int", "cam0=4294967295",
                    "--float", "cam0=-0.5", "--time", "-3", "04 00 01", "04 00 04",
                    "03 00 04 03 00 03 FD"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "int 2147483648\nfloat -0.5\nfloat 0\nstack 0\n");
}

// One run that must stop, with its exact line on standard error. Each row has its own blob, as the
// fault may lie in the file or in the expression.
struct FatalRun {
  const char* name;
  std::vector<std::string> args;  // "BLOB" stands for the file of `blob`
  Bytes blob;
  const char* message;
};

std::vector<FatalRun> fatal_runs() {
  Bytes good = small_project();
  ByteWriter claim;  // 40 bytes that claim 4,000,000,000 float keys
  claim.text("vrix").u16(1).u16(0).text("TIME").u32(0).u32(0).u32(4000000000u);
  // Filled up with zeros to 40 bytes, far too few for the claimed keys. The expected stop is
  // running out of data at the end, at 40 / 40, not a failed attempt to reserve room for four
  // billion keys.
  claim.bytes.resize(40, 0);
  // The divide by zero comes in the second expression, after a first one that works: its value
  // must not reach standard output. The broken name is a symbol of one byte, FF, which is never
  // valid UTF-8; the run asks for that symbol to be printed.
  return {
      {"broken magic", {"inspect", "BLOB"}, hex("76 72 69 79 00 00 00 00"), "Broken magick\n"},
      {"too short", {"inspect", "BLOB"}, hex("76 72"), "Not enough data\n"},
      {"count beyond the data", {"inspect", "BLOB"}, claim.bytes, "out of data at 40 / 40\n"},
      {"sample of a cut blob",
       {"sample", "--blob", "BLOB", "1", "0"},
       hex("76 72 69 78 00"),
       "out of data at 5 / 5\n"},
      {"divide by zero after a good line",
       {"eval", "--blob", "BLOB", "01 00 00 00 01", "01 00 00 00 01 01 00 00 00 00 11"},
       good,
       "attempt to divide by zero\n"},
      {"cut operand", {"eval", "--blob", "BLOB", "01 00 00"}, good, "out of data at 3 / 3\n"},
      {"broken name",
       {"eval", "--blob", "BLOB", "03 00 02"},
       project_blob({symbols_section({"a", "b", "\xFF"})}),
       "[broken utf8] symbol 2\n"},
  };
}

TEST(ToolContractFatal, MalformedInputStopsWithOneLineAndStatusOne) {
  for (const FatalRun& c : fatal_runs()) {
    SCOPED_TRACE(c.name);
    std::string path = temp_file(as_text(c.blob));
    std::vector<std::string> args = c.args;
    for (std::string& a : args) {
      // The temporary path is known only now, so the placeholder is replaced in a copy of the
      // row's arguments.
      if (a == "BLOB") a = path;
    }
    ToolRun r = tool(args);
    std::remove(path.c_str());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "") << "nothing reaches standard output before a stop";
  }
}

// Most rows sit just past a limit: track 65536 is one above 16 bits, and 4294967296 and
// -2147483649 are one outside the range of --int. "-1" counts as a number and not as an option, so
// it fails as a track. "0" is half a byte. The empty expression after a bad option is valid, which
// leaves the option as the mistake being tested.
TEST_F(ToolContract, UsageErrorsExitWithStatusTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"inspect", blob, blob},
      {"inspect", "--pretty", blob},
      {"sample", "--blob", blob, "4"},
      {"sample", "--blob", blob, "65536", "0"},
      {"sample", "--blob", blob, "-1", "0"},
      {"sample", "--blob", blob, "4", "soon"},
      {"sample", "--blob"},
      {"eval", "--blob", blob, "0"},
      {"eval", "--blob", blob, "0g"},
      {"eval", "--blob", blob, "--int", "x=4294967296", ""},
      {"eval", "--blob", blob, "--int", "x=-2147483649", ""},
      {"eval", "--blob", blob, "--int", "x=1.5", ""},
      {"eval", "--blob", blob, "--float", "x", ""},
      {"eval", "--blob", blob, "--time"},
      {"eval", "--blob", blob, "--verbose", ""},
  };
  for (const std::vector<std::string>& args : cases) {
    std::string line;
    for (const std::string& a : args) line += a + " ";
    SCOPED_TRACE(line);
    ToolRun r = tool(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: quenzel-tool "), std::string::npos);
  }
}

TEST(ToolContractDefault, WithoutFileTheEmbeddedProjectOrAUsageError) {
  // Either outcome is right, depending on whether the tool was built with a project embedded:
  // status 2 with a request for FILE and no output, or a normal run with status 0.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"inspect"}, {"sample", "1", "0"}, {"eval", "01 00 00 00 01"}}) {
    SCOPED_TRACE(args[0]);
    ToolRun r = tool(args);
    if (r.status == 2) {
      EXPECT_NE(r.err.find("FILE"), std::string::npos) << "the error asks for FILE";
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_EQ(r.status, 0) << "an embedded project: " << r.err;
    }
  }
}

TEST(ToolContractDefault, EmbeddedProjectBakesIntoTheShowsTable) {
  ToolRun r = tool({"inspect"});
  // Status 2 means there is no embedded project to look at, so the test is skipped and does not
  // fail.
  if (r.status == 2) GTEST_SKIP() << "this build embeds no project";
  ASSERT_EQ(r.status, 0) << r.err;
  // 3,961 rows of tracks 11 to 49: the show lasts 33 s.
  EXPECT_NE(r.out.find("\"sync\": {\"rows\":3961, \"cols\":39, \"first\":11, \"last\":49}"),
            std::string::npos);
  // sync("sceneSelector") at 0 s; "exposure" (track 46) is dark at the start,
  // at the end and past it.
  ToolRun e = tool({"eval", "03 00 0B 03 00 0C FD FF", "04 00 07"});
  EXPECT_EQ(e.out, "float 5\nfloat 0\nstack 0\n");
  // The times are the start, the end at 33 s and a point past it; each line holds the float and
  // the integer reading.
  ToolRun s = tool({"sample", "46", "0", "33", "40"});
  EXPECT_EQ(s.out, "0 0\n0 0\n0 0\n");
}

// The stops that malformed input may end in (a sanitizer may print its own
// warning lines, starting with "==", before an exhaustion message).
bool is_known_stop(const std::string& err) {
  // The pattern is built once and has to match the whole text, so a known message followed by
  // anything else fails. \3 repeats the number captured after "out of data at": "5 / 5" is
  // accepted, "5 / 7" is not, as reading must stop exactly at the end.
  static const std::regex kStop(
      "(==[^\n]*\n)*(Not enough data|Broken magick|out of data at ([0-9]+) / \\3|"
      "index out of bounds: the len is [0-9]+ but the index is [0-9]+|"
      "memory allocation of [0-9]+ bytes failed|attempt to divide by zero|"
      "attempt to calculate the remainder with a divisor of zero|\\[broken utf8\\] symbol "
      "[0-9]+)\n");
  return std::regex_match(err, kStop);
}

// A run either succeeds with output and a silent standard error, or stops with status 1, one known
// message and no output. A crash leaves run_tool's status at -1 and so fails here.
void expect_output_or_known_stop(const ToolRun& r, const std::string& what) {
  SCOPED_TRACE(what);
  if (r.status == 0) {
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out, "");
  } else {
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(is_known_stop(r.err)) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// Every prefix of a project, and single bytes changed anywhere but in the
// cue durations (which would only ask for tables of many gigabytes), end in
// output or in one of the system's own stops: never a crash, never a read
// out of bounds (the sanitizer build turns those into other statuses).
TEST(ToolContractFuzz, CutAndChangedProjectsEndInOutputOrAKnownStop) {
  Bytes before_time = project_blob({
      ops_section(hex("E0 E2 00 00 E1 09 00 01 00 00 00 15 00 00 00 16 04 01 01 00 00 00 00")),
      symbols_section({"Grid", "TIME", "sync", "cam0"}),
      assets_section({{5, hex("04 00 01 00")}}),
  });
  Bytes time =
      timeline_section({1.0f, 2.0f}, {{0, 4, 0.0f, true}, {2, 4, 1.0f, false}}, {{1, 3, 7}});
  // The durations start 12 bytes into the timeline section, and the two floats take the 8 bytes
  // from there. The changed-byte loop needs these bounds to leave them alone.
  const size_t durations_at = before_time.size() + 12, durations_end = durations_at + 8;
  Bytes blob = before_time;
  blob.insert(blob.end(), time.begin(), time.end());

  // Covers every cut from the empty file to one byte short of the whole.
  for (size_t length = 0; length < blob.size(); ++length) {
    std::string path = temp_file(as_text(Bytes(blob.begin(), blob.begin() + length)));
    expect_output_or_known_stop(tool({"inspect", path}), "prefix of " + std::to_string(length));
    std::remove(path.c_str());
  }
  // The fixed seed gives the same changes on every run, so a failure can be repeated; the trace
  // names the byte's position.
  std::mt19937 random(20261220);
  for (int i = 0; i < 150; ++i) {
    Bytes changed = blob;
    size_t at = random() % changed.size();
    // A draw that hits the durations is dropped and not repeated, so fewer than 150 files may be
    // run.
    if (at >= durations_at && at < durations_end) continue;
    changed[at] = uint8_t(random());
    std::string path = temp_file(as_text(changed));
    expect_output_or_known_stop(tool({"inspect", path}), "byte " + std::to_string(at));
    std::remove(path.c_str());
  }
}

// Random byte code on a small project: printed values and the stack depth,
// or one of the evaluator's stops.
TEST_F(ToolContract, RandomExpressionsEndInOutputOrAKnownStop) {
  std::mt19937 random(7);
  const uint8_t kCodes[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x10, 0x11, 0x12, 0x13,
                            0x14, 0x15, 0x16, 0x30, 0x32, 0xFD, 0xFF, 0xAB};
  for (int i = 0; i < 100; ++i) {
    std::vector<std::string> args = {"eval", "--blob", blob, "--int", "TIME=0"};
    for (int e = 0; e < 3; ++e) {
      std::string code;
      for (int b = int(random() % 12); b > 0; --b) {
        // About a third of the bytes are 0 to 5, which as the low byte of a name operand can reach
        // the six symbols of small_project; the others come from kCodes. An expression has 0 to 11
        // bytes, so cut operands and empty expressions occur too.
        uint8_t byte = random() % 3 == 0 ? uint8_t(random() % 6) : kCodes[random() % sizeof kCodes];
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        code += digits;
      }
      args.push_back(code);
    }
    ToolRun r = tool(args);
    // The first five arguments are fixed, so 5 to 7 are the three random expressions; the trace
    // shows them for a failing run.
    expect_output_or_known_stop(r, args[5] + " " + args[6] + " " + args[7]);
    if (r.status == 0) {
      // The line break before "stack" means that at least one line for an expression came first.
      EXPECT_NE(r.out.find("\nstack "), std::string::npos) << r.out;
    }
  }
}

}  // namespace

// InitGoogleTest removes its own flags from argc and argv first, so the tool's path is argument 1
// even when test flags are given. Without a path no test could run, and the program returns 2.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: tool_contract_tests PATH-OF-QUENZEL-TOOL\n");
    return 2;
  }
  g_tool = argv[1];
  return RUN_ALL_TESTS();
}
