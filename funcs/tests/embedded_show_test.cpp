// The show's own project, compiled and run against the recording GL table:
// the whole op vocabulary in the tree of passes the show draws every frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "common/budgets.h"
#include "content/embedded_project.h"
#include "engine/op_vm.h"
#include "engine/program_work.h"
#include "funcs/func_registry.h"
#include "funcs/gl_table.h"
#include "funcs/resource_storage.h"
#include "funcs/tests/recording_gl.h"

namespace qz::test {
namespace {

using Log = std::vector<std::string>;

size_t count_calls(const Log& log, const std::string& name) {
  return size_t(std::count_if(log.begin(), log.end(), [&](const std::string& line) {
    return line.compare(0, name.size() + 1, name + "(") == 0;
  }));
}

std::string last_call(const Log& log, const std::string& name) {
  for (auto it = log.rbegin(); it != log.rend(); ++it) {
    if (it->compare(0, name.size() + 1, name + "(") == 0) return *it;
  }
  return "";
}

class EmbeddedShowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_recording_gl();
    std::span<const uint8_t> blob = embedded_project_blob();
    vm_ = build_opvm(std::vector<uint8_t>(blob.begin(), blob.end()));
    clear_gl_log();
    ::testing::internal::CaptureStdout();
    vm_->run_init();
    std::fflush(stdout);
    init_output_ = ::testing::internal::GetCapturedStdout();
    init_log_ = gl_log();
    clear_gl_log();
  }

  std::unique_ptr<OpVm> vm_;
  std::string init_output_;
  Log init_log_;
};

// Setup makes three framebuffers; BlurAgain runs six times, so its program
// and quads are made six times over.
TEST_F(EmbeddedShowTest, InitProgramCreatesEveryObjectOfTheTree) {
  EXPECT_EQ(count_calls(init_log_, "glGenFramebuffers"), 3u);
  EXPECT_EQ(count_calls(init_log_, "glCreateProgram"), 9u);
  EXPECT_EQ(count_calls(init_log_, "glGenVertexArrays"), 16u);
  EXPECT_EQ(init_output_, "texture_loadFromMemoryPNG\n");
  std::string upload = gl_call(
      "glTexImage2D", {kGlTexture2D, 0, kGlSrgb8Alpha8, 64, 64, 0, kGlRgba, kGlUnsignedByte});
  upload.insert(upload.size() - 1, ", ptr");
  EXPECT_EQ(last_call(init_log_, "glTexImage2D"), upload);

  ResourceStorage& r = *vm_->context.resources;
  struct Target {
    uint16_t slot;
    uint16_t size;
    uint8_t count;
  } targets[] = {{1, 1024, 2}, {3, 512, 1}, {4, 256, 1}};
  for (const Target& t : targets) {
    const Resource* e = r.entry(t.slot);
    ASSERT_EQ(e->kind, ResourceKind::Framebuffer) << t.slot;
    EXPECT_EQ(e->framebuffer.width, t.size);
    EXPECT_EQ(e->framebuffer.height, t.size);
    EXPECT_EQ(e->framebuffer.count, t.count);
  }
  EXPECT_EQ(r.entry(2)->kind, ResourceKind::Texture);
  EXPECT_NE(r.entry(2)->texture, 0u);
}

// The figures that common/budgets.h gives for the show: the steps of one run
// and the GL storage that the init program charges, both far inside.
TEST_F(EmbeddedShowTest, StaysFarInsideTheWorkAndGlBudgets) {
  const VmContext& ctx = vm_->context;
  uint64_t steps = program_steps(ctx.project.ops, ctx.assets);
  std::printf("one run: %llu op steps; GL storage charged: %llu bytes\n",
              (unsigned long long)steps, (unsigned long long)ctx.resources->gl_bytes());
  EXPECT_LT(steps, kMaxProgramSteps / 16);
  EXPECT_LT(ctx.resources->gl_bytes(), kMaxGlBytes / 16);
}

TEST_F(EmbeddedShowTest, FrameDrawsEveryPassAndEndsOnTheScreen) {
  vm_->context.counter = [] { return uint64_t(0); };
  vm_->context.instant = 0;
  EXPECT_FALSE(vm_->tick());
  Log frame = gl_log();
  EXPECT_EQ(count_calls(frame, "glDrawArrays"), 16u);
  EXPECT_EQ(count_calls(frame, "glUseProgram"), 9u);
  // Setup's three framebuffer ops bind their targets in the frame as well.
  EXPECT_EQ(count_calls(frame, "glViewport"), 3u + 16u);
  EXPECT_EQ(count_calls(frame, "glActiveTexture"), 32u);
  EXPECT_EQ(count_calls(frame, "glProgramUniform1i"), 2u);
  EXPECT_EQ(count_calls(frame, "glProgramUniform1f"), 45u);
  EXPECT_EQ(last_call(frame, "glViewport"), gl_call("glViewport", {0, 0, 800, 600}));
  EXPECT_EQ(last_call(frame, "glActiveTexture"), gl_call("glActiveTexture", {kGlTexture0}));
  // Every expression pushes one value and its op pops it.
  EXPECT_TRUE(vm_->context.stack.empty());
}

}  // namespace
}  // namespace qz::test
