// The tools' fatal stop on faults of the op program, without GL: set_int and
// framebuffer slots fault in compiled code and in the build, and the stop
// names the op that ran (by source line, with its tracks and the show time)
// in front of the engine's own message, returning to run_until_fatal.
#include <gtest/gtest.h>

#include <string>

#include "common/fatal.h"
#include "funcs/tests/op_bytes.h"
#include "tools/lib/fault_place.h"
#include "tools/lib/tool_fatal.h"

namespace qz {
namespace {

using namespace test;

// B / A or B % A of two integers.
Bytes int_op(uint32_t b, uint32_t a, uint8_t code) {
  return ByteWriter{}.u8(0x01).u32(b).u8(0x01).u32(a).u8(code).u8(0xFF).bytes;
}
// 1 / syncInt(symbol 1), the track that symbol 2's "syncInt" samples.
Bytes divide_by_track() {
  return ByteWriter{}.u8(0x01).u32(1).u8(0x03).u16(1).u8(0x03).u16(2).u8(0xFD).u8(0x11).u8(0xFF).bytes;
}

struct RunCase {
  const char* name;
  Bytes expression;                        // set_int k's
  ProjectNames names;
  float time;                              // show time of the frame
  std::string message;
};

void run_frame(void* engine) { static_cast<OpVm*>(engine)->tick(); }

TEST(FaultPlaces, AStopInCompiledCodeNamesTheOpThatRan) {
  ProjectNames lines{"mine.qzp", {3, 4, 5, 6}, {}};
  const RunCase cases[] = {
      {"a blob alone, by op index", int_op(7, 0, 0x11), {}, 0.0f,
       "op 2: set_int 'k': attempt to divide by zero"},
      {"a source, by its line", int_op(7, 0, 0x11), lines, 0.0f,
       "mine.qzp:5: set_int 'k': attempt to divide by zero"},
      {"a remainder", int_op(7, 0, 0x12), lines, 0.0f,
       "mine.qzp:5: set_int 'k': attempt to calculate the remainder with a divisor of zero"},
      {"a divisor a track drives, with the time", divide_by_track(), lines, 2.5f,
       "mine.qzp:5: set_int 'k', track 'd' at 2.5 s: attempt to divide by zero"},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestProject project;
    // A good op before the one that stops: the place is the op that ran last.
    project.ops = cat({enter(), set_int(0, 1), set_int(0, 2), leave()});
    project.symbols = {"k", "d", "syncInt"};
    project.assets = {{1, int_expr(3)}, {2, c.expression}};
    FaultPlaces places(c.names);
    std::unique_ptr<OpVm> engine = places.build(project.blob());
    engine->context.counter = [] { return uint64_t(0); };
    engine->context.instant = 0;
    engine->context.show_time = c.time;
    std::string message;
    EXPECT_FALSE(run_until_fatal(run_frame, engine.get(), message));
    EXPECT_EQ(message, c.message);
    // The stop came back here and left the engine as it was: it stops again.
    message.clear();
    EXPECT_FALSE(run_until_fatal(run_frame, engine.get(), message));
    EXPECT_EQ(message, c.message);
  }
}

// The stop itself, as the tools end with it: the place, the message, one
// line end (a build abandoned half-way is no state to return to).
TEST(FaultPlaces, AStopWhileTheBuildCompilesNamesTheOp) {
  TestProject project;
  project.ops = cat({enter(), framebuffer(3, 1, 1, {1, 0, 0, 0}), framebuffer(100, 1, 1, {1, 0, 0, 0}),
                     leave()});
  project.assets = {{1, int_expr(4)}};
  FaultPlaces places(ProjectNames{"mine.qzp", {1, 2, 7, 9}, {}});
  EXPECT_EXIT(places.build(project.blob()), ::testing::ExitedWithCode(1),
              "^mine\\.qzp:7: framebuffer 100: index out of bounds: the len is 100 but the index is "
              "100\n$");
}

TEST(FaultPlaces, AStopOutsideTheOpProgramHasNoPlaceAndOneLineEnd) {
  TestProject project;
  project.ops = cat({enter(), set_int(0, 1), leave()});
  project.symbols = {"k"};
  project.assets = {{1, int_expr(3)}};
  FaultPlaces places(ProjectNames{"mine.qzp", {1, 2, 3}, {}});
  std::unique_ptr<OpVm> engine = places.build(project.blob());
  std::string message;
  auto body = [](void*) { fatal("a stop of the tool itself\n\n"); };
  EXPECT_FALSE(run_until_fatal(body, nullptr, message));
  EXPECT_EQ(message, "a stop of the tool itself");
  // Nothing stops: true, and nothing said.
  message.clear();
  auto fine = [](void*) {};
  EXPECT_TRUE(run_until_fatal(fine, nullptr, message));
  EXPECT_EQ(message, "");
}

}  // namespace
}  // namespace qz
