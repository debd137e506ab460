// Expression parameters: evaluated on the engine's one shared stack, the top
// value taken and converted for the op.
#include <gtest/gtest.h>

#include <cmath>

#include "funcs/resource_storage.h"
#include "funcs/tests/op_bytes.h"

namespace qz::test {
namespace {

class ParamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestProject p;
    p.symbols = {"TIME", "count"};
    p.assets = {{1, int_expr(3)},       {2, float_expr(2.9f)},
                {3, float_expr(-2.9f)}, {4, int_expr(0xFFFFFFFF)},
                {5, Bytes{0x00}},       {6, hex("01 00000007 02 3F000000 FF")},  // pushes 7 and 0.5
                {7, var_expr(1)}};
    vm_ = build_opvm(p.blob());
  }
  const ExprBytes* expr(uint32_t id) { return make_expr_bytes(vm_->context, id); }

  std::unique_ptr<OpVm> vm_;
};

TEST_F(ParamTest, ConversionsOfThePoppedValue) {
  struct Case {
    uint32_t asset;
    float as_float;
    uint32_t as_int;
  } cases[] = {
      {1, 3.0f, 3},
      {2, 2.9f, 2},
      {3, -2.9f, 0xFFFFFFFE},          // -2 in 32 bits
      {4, 4294967296.0f, 0xFFFFFFFF},  // the payload read as unsigned
      {5, 0.0f, 0},                    // nothing pushed, empty stack
      {99, 0.0f, 0},                   // no such asset: the placeholder
      {7, 0.0f, 0},                    // a variable that does not exist
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asset);
    EXPECT_EQ(param_float(&vm_->context, expr(c.asset)), c.as_float);
    EXPECT_EQ(param_int(&vm_->context, expr(c.asset)), c.as_int);
    EXPECT_TRUE(vm_->context.stack.empty());
  }
}

TEST_F(ParamTest, ReadsVariablesAndWhatEarlierExpressionsLeft) {
  vm_->context.variables.set_int("count", 12);
  EXPECT_EQ(param_float(&vm_->context, expr(7)), 12.0f);

  EXPECT_EQ(param_float(&vm_->context, expr(6)), 0.5f);
  EXPECT_EQ(vm_->context.stack.size(), 1u);
  // The next parameter that pushes nothing takes the value left behind.
  EXPECT_EQ(param_int(&vm_->context, expr(5)), 7u);
}

TEST(ResourceStorage, FreshEntriesAndTheirBounds) {
  ResourceStorage storage;
  EXPECT_EQ(storage.entry(0)->kind, ResourceKind::Empty);
  Resource fb = Resource::make_framebuffer();
  fb.framebuffer.count = 3;
  storage.store(99, fb);
  storage.store(99, Resource::make_texture());  // a store replaces the whole entry
  EXPECT_EQ(storage.entry(99)->kind, ResourceKind::Texture);
  EXPECT_EQ(storage.entry(99)->framebuffer.count, 0);
  EXPECT_EXIT(storage.entry(100), ::testing::ExitedWithCode(1),
              "^index out of bounds: the len is 100 but the index is 100\n$");
  EXPECT_EXIT(storage.store(65535, fb), ::testing::ExitedWithCode(1),
              "^index out of bounds: the len is 100 but the index is 65535\n$");
}

}  // namespace
}  // namespace qz::test
