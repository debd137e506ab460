// The op functions run for real: small op programs are built into an engine,
// the compiled init and frame programs run against a recording GL table, and
// the calls they make are compared with what each op must do.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "funcs/func_plugins.h"
#include "funcs/gl_table.h"
#include "funcs/tests/op_bytes.h"
#include "funcs/tests/recording_gl.h"

namespace qz::test {
namespace {

using Log = std::vector<std::string>;

// Each test builds one engine through init and then steps it with tick. Both return only the calls
// of their own step, because take_log empties the shared log. init must run first: it creates the
// engine that tick uses.
class OpsTest : public ::testing::Test {
 protected:
  // Object names start again at 1 with a new recorder, and the tests count on that when they spell
  // out names such as [1] or [2, 3].
  void SetUp() override { install_recording_gl(); }

  // Builds, runs the init program and returns its calls.
  Log init(const TestProject& project) {
    vm_ = build_engine(project);
    // Drops whatever was logged up to the end of the build, so the returned log holds the calls of
    // the init program alone.
    clear_gl_log();
    vm_->run_init();
    return take_log();
  }
  // One tick `ms` milliseconds after the last reading; returns its calls.
  Log tick(uint64_t ms = 16) {
    // The fake clock counts nanoseconds, so 1500 ms adds 1,500,000,000, which the next frame sees
    // as 1.5 seconds more show time. The clock must move before vm_->tick() reads it.
    g_fake_now += ms * 1000000;
    vm_->tick();
    return take_log();
  }
  static Log take_log() {
    // Copied before the clear, so the caller's calls survive when the shared log is emptied.
    Log log = gl_log();
    clear_gl_log();
    return log;
  }

  // Kept after init so that a test can look into the context's resources and variables. Another
  // init in the same test replaces the engine.
  std::unique_ptr<OpVm> vm_;
};

// The calls that make colour attachment i of a framebuffer.
Log attachment_calls(int i, uint32_t texture, int code, int w, int h) {
  Log log = {gl_call("glBindTexture", {kGlTexture2D, texture})};
  // Storage without data: the recorder shows the null pixels as a last argument.
  auto image = [&](GLenum internal, GLenum format) {
    std::string call =
        gl_call("glTexImage2D", {kGlTexture2D, 0, internal, w, h, 0, format, kGlFloat});
    // The last character of the recorded call is its closing parenthesis, so inserting at size - 1
    // turns "..., 5126)" into "..., 5126, null)".
    return call.insert(call.size() - 1, ", null");
  };
  // Code 1 stores three half floats per pixel and code 2 four. Any other code adds no image line,
  // yet the filter, wrap and attach calls below are still expected.
  if (code == 1) log.push_back(image(kGlRgb16f, kGlRgb));
  if (code == 2) log.push_back(image(kGlRgba16f, kGlRgba));
  // Logs are compared element by element, so this order of filters and wraps is part of what is
  // tested. The first entry names std::pair so that the braced list has a type to deduce.
  for (auto [pname, value] : {std::pair{kGlTextureMinFilter, kGlLinear},
                              {kGlTextureMagFilter, kGlLinear},
                              {kGlTextureWrapS, kGlClampToEdge},
                              {kGlTextureWrapT, kGlClampToEdge}}) {
    log.push_back(gl_call("glTexParameteri", {kGlTexture2D, pname, value}));
  }
  // Attachment points are consecutive numbers: i = 0 gives 36064 and i = 1 gives 36065, the same
  // values that the glDrawBuffers lines list.
  log.push_back(gl_call("glFramebufferTexture2D",
                        {kGlFramebuffer, kGlColorAttachment0 + i, kGlTexture2D, texture, 0}));
  return log;
}

void append(Log& to, const Log& more) { to.insert(to.end(), more.begin(), more.end()); }

// ---- framebuffers -------------------------------------------------------------

TEST_F(OpsTest, FramebufferCreatesAttachmentsUpToTheFirstZeroAndBindsEveryFrame) {
  TestProject p;
  // The codes 1, 2, 0, 3 stop at the zero: two attachments are made and the 3 is ignored. Width
  // and height come from different assets, so swapping them would show in the log.
  p.ops = cat({enter(), framebuffer(1, 21, 22, {1, 2, 0, 3}), leave()});
  p.assets = {{21, int_expr(1024)}, {22, int_expr(512)}};

  // The recorder numbers all kinds of object from one counter: the framebuffer takes 1, so its two
  // textures are 2 and 3.
  Log expected = {"glGenFramebuffers(1) -> [1]", gl_call("glBindFramebuffer", {kGlFramebuffer, 1}),
                  "glGenTextures(2) -> [2, 3]"};
  append(expected, attachment_calls(0, 2, 1, 1024, 512));
  append(expected, attachment_calls(1, 3, 2, 1024, 512));
  expected.push_back("glDrawBuffers(2, [36064, 36065])");
  expected.push_back(gl_call("glBindFramebuffer", {kGlFramebuffer, 0}));
  EXPECT_EQ(init(p), expected);

  // A frame creates nothing. It binds the existing framebuffer, names its draw buffers again and
  // sets the viewport to the framebuffer's own size.
  EXPECT_EQ(tick(),
            (Log{gl_call("glBindFramebuffer", {kGlFramebuffer, 1}),
                 "glDrawBuffers(2, [36064, 36065])", gl_call("glViewport", {0, 0, 1024, 512})}));
  const FramebufferData& fb = vm_->context.resources->entry(1)->framebuffer;
  EXPECT_EQ(fb.count, 2);
  EXPECT_EQ(fb.framebuffer, 1u);
  EXPECT_EQ(fb.textures, (std::array<uint32_t, 4>{2, 3, 0, 0}));
}

TEST_F(OpsTest, FramebufferAttachmentWithoutStorageGetsNoImage) {
  TestProject p;
  p.ops = cat({enter(), framebuffer(0, 21, 21, {3, 0, 0, 0}), leave()});
  p.assets = {{21, int_expr(8)}};
  Log expected = {"glGenFramebuffers(1) -> [1]", gl_call("glBindFramebuffer", {kGlFramebuffer, 1}),
                  "glGenTextures(1) -> [2]"};
  // Code 3 still counts as an attachment: its texture is generated, given its parameters and
  // attached, and only the glTexImage2D call is absent.
  append(expected, attachment_calls(0, 2, 3, 8, 8));
  expected.push_back("glDrawBuffers(1, [36064])");
  expected.push_back(gl_call("glBindFramebuffer", {kGlFramebuffer, 0}));
  EXPECT_EQ(init(p), expected);
}

TEST_F(OpsTest, FramebufferWithLeadingZeroCodeHasNoAttachments) {
  TestProject p;
  // The ones after the leading zero are not looked at, so the count is 0. The framebuffer object
  // is still made, and the generate and draw-buffer calls are still issued with empty lists.
  p.ops = cat({enter(), framebuffer(0, 21, 21, {0, 1, 1, 1}), leave()});
  p.assets = {{21, int_expr(8)}};
  EXPECT_EQ(init(p),
            (Log{"glGenFramebuffers(1) -> [1]", gl_call("glBindFramebuffer", {kGlFramebuffer, 1}),
                 "glGenTextures(0) -> []", "glDrawBuffers(0, [])",
                 gl_call("glBindFramebuffer", {kGlFramebuffer, 0})}));
}

TEST(PackAttachments, CountThenEveryCodeAsStored) {
  // The top byte is the number of codes before the first zero, here 2. The next four bytes are all
  // the codes in order, including the 02 behind the zero, and the low three bytes stay 0.
  EXPECT_EQ(pack_attachments({1, 1, 0, 2}), 0x0201010002000000ull);
  EXPECT_EQ(pack_attachments({0, 1, 1, 1}), 0x0000010101000000ull);
  EXPECT_EQ(pack_attachments({3, 2, 1, 1}), 0x0403020101000000ull);
}

// Sizes keep the low 16 bits of the truncated value; no number gives 0.
TEST_F(OpsTest, FramebufferSizeExpressions) {
  // 70000 is 0x11170, whose low 16 bits 0x1170 make 4464. -1 has all its low bits set and gives
  // 65535. The single byte 0x00 pushes no value, so the size is 0, as it is for NaN.
  struct Case {
    Bytes expr;
    uint16_t pixels;
  } cases[] = {
      {int_expr(1024), 1024},       {float_expr(255.9f), 255}, {float_expr(-1.0f), 65535},
      {float_expr(70000.0f), 4464}, {Bytes{0x00}, 0},          {float_expr(NAN), 0},
  };
  for (const Case& c : cases) {
    install_recording_gl();
    TestProject p;
    // An attachment without storage (code 3): 65,535 x 65,535 pixels cost
    // no GL bytes, so every size stays inside the budget.
    p.ops = cat({enter(), framebuffer(5, 21, 21, {3, 0, 0, 0}), leave()});
    p.assets = {{21, c.expr}};
    init(p);
    const FramebufferData& fb = vm_->context.resources->entry(5)->framebuffer;
    EXPECT_EQ(fb.width, c.pixels);
    EXPECT_EQ(fb.height, c.pixels);
  }
}

TEST_F(OpsTest, ScreenViewportFollowsTheViewportVariablesWithDefaults) {
  TestProject p;
  p.ops = cat({enter(), bind_framebuffer(1, 0), leave()});
  EXPECT_EQ(init(p), Log{});  // binding is a frame-only op
  Log screen_default = {gl_call("glBindFramebuffer", {kGlFramebuffer, 0}),
                        gl_call("glViewport", {0, 0, 800, 600})};
  EXPECT_EQ(tick(), screen_default);

  // The variables are read on every frame, so a change takes effect without a new init. 10.9 is
  // truncated to 10, and viewport.y, which is not set, keeps its default of 0.
  vm_->context.variables.set_float("viewport.x", 10.9f);
  vm_->context.variables.set_float("viewport.w", 1920.0f);
  vm_->context.variables.set_float("viewport.h", 1080.0f);
  EXPECT_EQ(tick(), (Log{gl_call("glBindFramebuffer", {kGlFramebuffer, 0}),
                         gl_call("glViewport", {10, 0, 1920, 1080})}));
}

TEST_F(OpsTest, BindFramebufferBindsAnOffscreenEntryAndSkipsOtherKinds) {
  TestProject p;
  // Entry 7 is a valid slot that no op has filled, so binding it is skipped quietly, unlike an
  // index of 100 or more, which stops the build.
  p.ops = cat({enter(), framebuffer(3, 21, 21, {1, 0, 0, 0}), bind_framebuffer(0, 3),
               bind_framebuffer(0, 7), leave()});
  p.assets = {{21, int_expr(256)}};
  init(p);
  // The framebuffer op binds it, the first bind op again, the empty entry 7 nothing.
  Log bind = {gl_call("glBindFramebuffer", {kGlFramebuffer, 1}), "glDrawBuffers(1, [36064])",
              gl_call("glViewport", {0, 0, 256, 256})};
  Log expected = bind;
  append(expected, bind);
  EXPECT_EQ(tick(), expected);
}

// ---- resource indices -----------------------------------------------------------

TEST_F(OpsTest, ResourceIndex99IsTheLastSlot) {
  TestProject p;
  // The project supplies no asset for the sizes. Only the slot matters here: 99 is the highest
  // index of a storage with 100 entries.
  p.ops = cat({enter(), framebuffer(99, 0, 0, {1, 0, 0, 0}), leave()});
  init(p);
  EXPECT_EQ(vm_->context.resources->entry(99)->kind, ResourceKind::Framebuffer);
}

// Two 8192 x 8192 framebuffers of four half-float attachments asked for
// 4.3 GB; the budget counts every attachment before it is created.
TEST(OpsDeathTest, FramebuffersTogetherStayInsideTheGlBudget) {
  // This is a plain TEST without the fixture's SetUp, so it has to install the recorder itself.
  install_recording_gl();
  TestProject p;
  // 4096 x 4096 x (8 + 8) bytes: exactly the budget, then one RGB attachment more,
  // charged as its two GL objects (6 bytes of pixels are less than their least).
  p.ops = cat({enter(), framebuffer(1, 21, 21, {2, 2, 0, 0}), framebuffer(2, 22, 22, {1, 0, 0, 0}),
               leave()});
  p.assets = {{21, int_expr(4096)}, {22, int_expr(1)}};
  auto vm = build_engine(p);
  // The build succeeds and the budget is checked while init runs. The first framebuffer fills the
  // limit exactly and is accepted; the second would bring the total to 268435456 + 32768 and is
  // refused.
  EXPECT_EXIT(vm->run_init(), ::testing::ExitedWithCode(1),
              "^a framebuffer needs 32768 bytes of GL storage, 268435456 are in use, the limit is "
              "268435456\n$");
}

TEST(OpsDeathTest, ResourceIndexOf100OrMoreStopsTheBuild) {
  // The index is checked whatever the op would do with it: the bind with its screen flag set is
  // refused for index 250 too.
  struct Case {
    const char* what;
    Bytes op;
    const char* message;
  } cases[] = {
      {"framebuffer", framebuffer(100, 0, 0, {1, 0, 0, 0}),
       "^index out of bounds: the len is 100 but the index is 100\n$"},
      {"screen bind", bind_framebuffer(1, 250),
       "^index out of bounds: the len is 100 but the index is 250\n$"},
      {"texture", texture(100, 0, 1),
       "^index out of bounds: the len is 100 but the index is 100\n$"},
      {"framebuffer texture", framebuffer_texture(65535, 0, 0, 0),
       "^index out of bounds: the len is 100 but the index is 65535\n$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestProject p;
    p.ops = cat({enter(), c.op, leave()});
    // Only the build is run, which shows that a bad index is caught before any init or frame
    // program starts.
    EXPECT_EXIT(build_opvm(p.blob()), ::testing::ExitedWithCode(1), c.message);
  }
}

// ---- framebuffer textures ----------------------------------------------------------

class FramebufferTextureTest : public OpsTest {
 protected:
  // A framebuffer in slot 2 with attachments named 2 and 3, and one
  // framebuffer-texture op reading attachment `a` into unit `u`.
  Log frame_calls(const Bytes& a, const Bytes& u, uint8_t screen = 0) {
    // A test may call this more than once. A new recorder each time makes the attachments 2 and 3
    // again.
    install_recording_gl();
    TestProject p;
    p.ops = cat({enter(), framebuffer(2, 21, 21, {1, 1, 0, 0}),
                 framebuffer_texture(2, screen, 31, 32), leave()});
    p.assets = {{21, int_expr(4)}, {31, a}, {32, u}};
    init(p);
    Log log = tick();
    // The framebuffer op in slot 2 logs three calls per frame: bind, draw buffers and viewport.
    // What remains belongs to the framebuffer-texture op, and is empty if that op made no call.
    log.erase(log.begin(), log.begin() + 3);  // the framebuffer op's own bind
    return log;
  }
  static Log bound(uint32_t unit, uint32_t texture) {
    // Unit 0 is made active again at the end, so a later op that binds a texture without choosing
    // a unit does not land on this one.
    return {gl_call("glActiveTexture", {kGlTexture0 + unit}),
            gl_call("glBindTexture", {kGlTexture2D, texture}),
            gl_call("glActiveTexture", {kGlTexture0})};
  }
};

TEST_F(FramebufferTextureTest, BindsTheAttachmentOnItsUnitAndReturnsToUnitZero) {
  EXPECT_EQ(frame_calls(int_expr(1), int_expr(0)), bound(0, 3));
  EXPECT_EQ(frame_calls(int_expr(0), float_expr(1.0f)), bound(1, 2));
}

TEST_F(FramebufferTextureTest, IndexTruncatesTowardZero) {
  // 3.99 becomes 3, which is inside the four slots, so it is allowed although only two attachments
  // exist. The unused slot holds name 0.
  EXPECT_EQ(frame_calls(float_expr(3.99f), int_expr(2)), bound(2, 0));  // beyond count: name 0
  EXPECT_EQ(frame_calls(float_expr(-0.5f), int_expr(0)), bound(0, 2));
}

TEST_F(FramebufferTextureTest, ScreenMakesNoCall) {
  EXPECT_EQ(frame_calls(int_expr(1), int_expr(0), 1), Log{});
}

TEST_F(FramebufferTextureTest, AttachmentOutsideZeroToThreeStops) {
  EXPECT_EXIT(frame_calls(float_expr(4.0f), int_expr(0)), ::testing::ExitedWithCode(1),
              "^index out of bounds: the len is 4 but the index is 4\n$");
  // The index is reported as an unsigned 64-bit number, so -1 appears as 2^64 - 1. NaN, in the
  // next case, appears as 2^63, and both are beyond the four slots.
  EXPECT_EXIT(frame_calls(float_expr(-1.0f), int_expr(0)), ::testing::ExitedWithCode(1),
              "^index out of bounds: the len is 4 but the index is 18446744073709551615\n$");
  EXPECT_EXIT(frame_calls(float_expr(NAN), int_expr(0)), ::testing::ExitedWithCode(1),
              "^index out of bounds: the len is 4 but the index is 9223372036854775808\n$");
}

// ---- programs and uniforms -----------------------------------------------------------

Bytes text_asset(const std::string& text) {
  Bytes b(text.begin(), text.end());
  b.push_back(0);
  return b;
}

Log use_program_calls(uint32_t program, int itime_location) {
  // These four calls are expected both at init and on every frame, so iTime returns to 0 whenever
  // the program is used, and a uniform op must come later to give it another value.
  return {gl_call("glUseProgram", {program}),
          "glGetUniformLocation(" + std::to_string(program) + ", \"iTime\") -> " +
              std::to_string(itime_location),
          "glProgramUniform1f(" + std::to_string(program) + ", " + std::to_string(itime_location) +
              ", 0)",
          "glBindFragDataLocation(" + std::to_string(program) + ", 0, \"co\")"};
}

TEST_F(OpsTest, ProgramCompilesLinksAndResetsITimeWheneverItIsUsed) {
  TestProject p;
  // The first argument of uniform_float picks a symbol as the uniform's name, the second an asset
  // with the value. Here iTime receives an expression that reads symbol 1, TIME.
  p.ops = cat({enter(), program(11, 12), uniform_float(0, 13), leave()});
  p.symbols = {"iTime", "TIME"};
  p.assets = {{11, text_asset("vs")}, {12, text_asset("fs")}, {13, var_expr(1)}};

  Log expected = {"glCreateShader(35633) -> 1",
                  "glShaderSource(1, 1, \"vs\", null)",
                  "glCompileShader(1)",
                  "glCreateShader(35632) -> 2",
                  "glShaderSource(2, 1, \"fs\", null)",
                  "glCompileShader(2)",
                  "glCreateProgram() -> 3",
                  "glAttachShader(3, 1)",
                  "glAttachShader(3, 2)",
                  "glLinkProgram(3)"};
  append(expected, use_program_calls(3, 0));
  // 35725 is GL_CURRENT_PROGRAM: the uniform op asks GL which program is in use. It looks up the
  // location at init only; the frame reuses the stored one.
  expected.push_back("glGetIntegerv(35725) -> 3");
  expected.push_back("glGetUniformLocation(3, \"iTime\") -> 0");
  EXPECT_EQ(init(p), expected);

  // "iTime" is reset to 0 and then set to the show time.
  Log frame = use_program_calls(3, 0);
  frame.push_back("glGetIntegerv(35725) -> 3");
  frame.push_back("glProgramUniform1f(3, 0, 1.5)");
  EXPECT_EQ(tick(1500), frame);
}

TEST_F(OpsTest, UniformValuesConvertToTheUniformsType) {
  TestProject p;
  p.ops = cat({enter(), program(0, 0), uniform_int(0, 21), uniform_float(1, 22), leave()});
  p.symbols = {"sampler", "scale"};
  p.assets = {{21, float_expr(1.0f)}, {22, int_expr(5)}};
  init(p);
  Log frame = tick();
  // Four calls use the program, then each uniform makes two, the query and the set, so the values
  // sit at 5 and 7. ASSERT stops the test before a shorter log is indexed.
  ASSERT_EQ(frame.size(), 8u);
  EXPECT_EQ(frame[5], "glProgramUniform1i(3, 1, 1)");
  EXPECT_EQ(frame[7], "glProgramUniform1f(3, 2, 5)");
}

TEST_F(OpsTest, UniformBeforeAnyProgramLooksUpInProgramZero) {
  TestProject p;
  p.ops = cat({enter(), uniform_float(0, 21), leave()});
  p.symbols = {"early"};
  p.assets = {{21, float_expr(2.0f)}};
  EXPECT_EQ(init(p),
            (Log{"glGetIntegerv(35725) -> 0", "glGetUniformLocation(0, \"early\") -> -1"}));
  // The failed lookup does not silence the op: the frame still makes its call, with program 0 and
  // location -1.
  EXPECT_EQ(tick(), (Log{"glGetIntegerv(35725) -> 0", "glProgramUniform1f(0, -1, 2)"}));
}

TEST_F(OpsTest, UniformsGoToTheProgramCurrentAtTheirTurn) {
  TestProject p;
  p.ops = cat({enter(), program(0, 0), program(0, 0), uniform_float(0, 21), leave()});
  p.symbols = {"u"};
  p.assets = {{21, float_expr(2.0f)}};
  Log log = init(p);
  // Each program takes three names, two shaders and itself, so the second program is 6. The
  // uniform must go there and not to program 3.
  EXPECT_EQ(log.back(), "glGetUniformLocation(6, \"u\") -> 2");
  EXPECT_EQ(tick().back(), "glProgramUniform1f(6, 2, 2)");
}

// A source without its zero byte is passed with its length, never read past.
TEST_F(OpsTest, UnterminatedShaderSourceIsPassedWithItsLength) {
  TestProject p;
  p.ops = cat({enter(), program(11, 12), program(13, 0), leave()});
  p.assets = {{11, Bytes{'a', 'b', 'c'}}, {12, text_asset("x")}, {13, Bytes{}}};
  Log sources;
  for (const std::string& line : init(p)) {
    // rfind with position 0 can match only at the start of the line, which makes this a prefix
    // test.
    if (line.rfind("glShaderSource", 0) == 0) sources.push_back(line);
  }
  EXPECT_EQ(sources,
            (Log{"glShaderSource(1, 1, \"abc\", lengths)", "glShaderSource(2, 1, \"x\", null)",
                 "glShaderSource(4, 1, \"\", null)",     // an empty asset: empty text
                 "glShaderSource(5, 1, \"\", null)"}));  // the placeholder's zero byte
}

// ---- quad ---------------------------------------------------------------------------------

TEST_F(OpsTest, QuadUploadsTheCornersOnceAndDrawsAStripEveryFrame) {
  TestProject p;
  p.ops = cat({enter(), quad(), leave()});
  // Four corners of two 4-byte floats make 32 bytes. Their order, top left, bottom left, top
  // right, bottom right, lets a strip cover the screen with two triangles.
  EXPECT_EQ(init(p), (Log{"glGenVertexArrays(1) -> [1]", "glBindVertexArray(1)",
                          "glGenBuffers(1) -> [2]", "glBindBuffer(34962, 2)",
                          "glBufferData(34962, 32, [-1 1 -1 -1 1 1 1 -1], 35044)"}));
  // 2884 is GL_CULL_FACE, turned off so that the strip is drawn whatever its winding. 5 is
  // GL_TRIANGLE_STRIP, and no data is uploaded here.
  Log frame = {"glDisable(2884)",
               "glBindVertexArray(1)",
               "glEnableVertexAttribArray(0)",
               "glBindBuffer(34962, 2)",
               "glVertexAttribPointer(0, 2, 5126, 0, 0, null)",
               "glDrawArrays(5, 0, 4)"};
  EXPECT_EQ(tick(), frame);
  EXPECT_EQ(tick(), frame);
}

// ---- variables ----------------------------------------------------------------------------

TEST_F(OpsTest, VariableOpsStoreConvertedValuesInBothPrograms) {
  TestProject p;
  p.ops = cat({enter(), set_int(0, 21), set_float(1, 22), set_float(2, 23), leave()});
  p.symbols = {"n", "f", "copy"};
  p.assets = {{21, float_expr(7.9f)}, {22, int_expr(3)}, {23, var_expr(0)}};
  init(p);
  const VariableTable& vars = vm_->context.variables;
  ASSERT_NE(vars.find("n"), nullptr);
  EXPECT_EQ(vars.find("n")->kind, VarKind::Int);
  EXPECT_EQ(vars.find("n")->value, 7u);
  EXPECT_EQ(vars.get_float("f", -1.0f), 3.0f);
  EXPECT_EQ(vars.get_float("copy", -1.0f), 7.0f);  // a later op reads an earlier one's store

  // Storing a float changes the variable's kind first; otherwise the check below would pass even
  // if the frame program did nothing.
  vm_->context.variables.set_float("n", 0.5f);
  tick();
  EXPECT_EQ(vars.find("n")->kind, VarKind::Int);  // the frame program set it again
}

TEST_F(OpsTest, SetFloatOnTimeIsOverwrittenByTheNextTick) {
  TestProject p;
  p.ops = cat({enter(), set_float(0, 21), leave()});
  p.symbols = {"TIME"};
  p.assets = {{21, float_expr(100.0f)}};
  init(p);
  tick(250);
  EXPECT_EQ(vm_->context.variables.get_float("TIME", 0.0f), 100.0f);
  tick(250);
  // The show time is kept apart from the TIME variable: two ticks of 250 ms give 0.5, untouched by
  // the 100 that the op stores.
  EXPECT_EQ(vm_->context.time, 0.5f);
  EXPECT_EQ(vm_->context.variables.get_float("TIME", 0.0f), 100.0f);  // set again by the frame
}

// A project without symbol text still hands every op a readable name.
TEST_F(OpsTest, NamesFromAnEmptySymbolTableAreEmptyNotNull) {
  TestProject p;
  p.ops = cat({enter(), set_float(3, 21), leave()});
  p.assets = {{21, float_expr(2.0f)}};
  init(p);
  EXPECT_EQ(vm_->context.variables.get_float("", 0.0f), 2.0f);
}

// ---- trace --------------------------------------------------------------------------------

TEST_F(OpsTest, NopPrintsThirteenLinesInEachProgram) {
  const char* kTrace =
      "[\n    102,\n    117,\n    110,\n    99,\n    95,\n    110,\n    111,\n    112,\n"
      "    40,\n    41\n]\nOpVm.func_nop_impl()\n";
  TestProject p;
  // The marker op prints nothing, so the expected text is that of the nop alone.
  p.ops = cat({enter(), nop(), marker(0), leave()});
  p.symbols = {"note"};
  ::testing::internal::CaptureStdout();
  init(p);
  // Pushes buffered text out before the capture is read; without it the output could be
  // incomplete.
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), kTrace);
  ::testing::internal::CaptureStdout();
  tick();
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), kTrace);
}

}  // namespace
}  // namespace qz::test
