// The op-kind list against every table made from it or reading its columns:
// the OpKind values, the encodings, the engine's kind names, the source
// words, the shapes and the expression operands, and the readers and checks
// that go by them. A row changed by hand in one table and not in the list
// fails here.
#include "project/op_kinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/program_check.h"
#include "project/op_encoding.h"
#include "tools/source/blob_content.h"
#include "tools/source/expression_text.h"
#include "tools/source/source_checks.h"

#if QZ_HAVE_PROJECT
#include "project/blob_reader.h"
#endif

namespace qz::source {
namespace {

struct Row {
  OpKind kind;
  uint8_t byte;
  const char* name;
  const char* word;
  OpShape shape;
  OpExprs exprs;
};

constexpr Row kRows[] = {
#define QZ_TEST_ROW(kind, byte, word, shape, exprs) \
  {OpKind::kind, byte, #kind, word, OpShape::shape, OpExprs::exprs},
    QZ_OP_KINDS(QZ_TEST_ROW)
#undef QZ_TEST_ROW
};

TEST(OpKinds, EveryTableAgreesWithTheListRow) {
  ASSERT_EQ(std::size(kRows), kOpKindCount);
  ASSERT_EQ(all_ops().size(), kOpKindCount);
  for (size_t i = 0; i < kOpKindCount; ++i) {
    const Row& row = kRows[i];
    SCOPED_TRACE(row.name);
    const uint8_t kind = uint8_t(i);
    EXPECT_EQ(size_t(row.kind), i);  // a kind's value is its row
    // The encodings, both ways.
    EXPECT_EQ(kOpEncodings[i].encoding, row.byte);
    EXPECT_EQ(kOpEncodings[i].kind, row.kind);
    EXPECT_EQ(kOpEncodings[i].shape, row.shape);
    const OpEncodingInfo* by_byte = find_op_encoding(row.byte);
    ASSERT_NE(by_byte, nullptr);
    EXPECT_EQ(by_byte->kind, row.kind);
    EXPECT_EQ(op_shape(kind), row.shape);
    EXPECT_EQ(op_exprs(kind), row.exprs);
    // The engine's name and the source's word.
    EXPECT_EQ(op_kind_name(kind), row.name);
    EXPECT_STREQ(op_word(kind), row.word);
    const OpInfo* info = op_info(row.byte);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->name, row.word);
    EXPECT_EQ(info->shape(), row.shape);
    EXPECT_EQ(&all_ops()[i], info);
    const OpInfo* by_word = op_info_by_name(row.word);
    ASSERT_NE(by_word, nullptr);
    EXPECT_EQ(by_word->encoding, row.byte);
  }
}

TEST(OpKinds, BytesAndWordsNameOneKindEachAndNothingElseIsAKind) {
  std::set<std::string> words;
  for (const Row& row : kRows) EXPECT_TRUE(words.insert(row.word).second) << row.word;
  // 0x00 ends the op section; every other byte outside the list does too.
  for (int byte = 0; byte < 256; ++byte) {
    bool listed = std::any_of(std::begin(kRows), std::end(kRows),
                              [&](const Row& r) { return r.byte == byte; });
    EXPECT_EQ(find_op_encoding(uint8_t(byte)) != nullptr, listed) << byte;
    EXPECT_EQ(op_info(uint8_t(byte)) != nullptr, listed) << byte;
  }
  EXPECT_EQ(find_op_encoding(0x00), nullptr);
  // Numbers past the list are no kind, whoever asks.
  for (int kind : {int(kOpKindCount), 200, 255}) {
    SCOPED_TRACE(kind);
    EXPECT_STREQ(op_word(uint8_t(kind)), "op");
    EXPECT_EQ(op_shape(uint8_t(kind)), OpShape::None);
    EXPECT_EQ(op_exprs(uint8_t(kind)), OpExprs::None);
    EXPECT_EQ(op_kind_name(uint8_t(kind)), "kind " + std::to_string(kind));
  }
  EXPECT_EQ(op_info_by_name("op"), nullptr);
  EXPECT_EQ(op_info_by_name("Quad"), nullptr);  // the engine's name is no source word
}

// An index operand is a symbol or a resource slot, never both; a shape
// without one is neither.
TEST(OpKinds, EveryIndexOperandIsASymbolOrASlot) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    std::span<const OpOperand> operands = operands_of(row.shape);
    bool has_index =
        std::find(operands.begin(), operands.end(), OpOperand::Index) != operands.end();
    EXPECT_EQ(names_symbol(row.shape) || index_is_slot(row.shape), has_index);
    EXPECT_FALSE(names_symbol(row.shape) && index_is_slot(row.shape));
  }
}

// One op of every kind, each with its operands from the shape's layout, as
// the packer writes it; the reader and the decoder must both take each op's
// bytes as its kind's and stop at the end byte.
std::vector<uint8_t> op_section_of_every_kind() {
  std::vector<OpCode> ops;
  for (const Row& row : kRows) {
    OpCode op;
    op.encoding = row.byte;
    op.index = 0x0102, op.asset_a = 0x03040506, op.asset_b = 0x0708090A, op.flag_byte = 1;
    ops.push_back(op);
  }
  BlobContent content;
  content.layout = {Section{SectionKind::Ops, {}}};
  content.ops = ops;
  return encode_blob(content);
}

TEST(OpKinds, TheDecoderTakesEveryKindsOperands) {
  BlobContent decoded = decode_blob(op_section_of_every_kind());
  ASSERT_EQ(decoded.layout.size(), 1u);
  EXPECT_EQ(decoded.layout[0].kind, SectionKind::Ops);  // re-encodes to the same bytes
  ASSERT_EQ(decoded.ops.size(), kOpKindCount);
  for (size_t i = 0; i < kOpKindCount; ++i) EXPECT_EQ(decoded.ops[i].encoding, kRows[i].byte);
}

#if QZ_HAVE_PROJECT
TEST(OpKinds, TheEnginesReaderTakesEveryKindsOperands) {
  std::vector<uint8_t> blob = op_section_of_every_kind();
  BlobReader reader(blob);
  reader.advance(12);  // magic, header words, "OPse"
  std::vector<OpRecord> ops;
  read_op_section(reader, ops);
  EXPECT_EQ(reader.position(), blob.size());
  ASSERT_EQ(ops.size(), kOpKindCount);
  for (size_t i = 0; i < kOpKindCount; ++i) {
    SCOPED_TRACE(kRows[i].name);
    EXPECT_EQ(ops[i].kind, uint8_t(kRows[i].kind));
    std::span<const OpOperand> operands = operands_of(kRows[i].shape);
    auto has = [&](OpOperand o) {
      return std::find(operands.begin(), operands.end(), o) != operands.end();
    };
    EXPECT_EQ(ops[i].index, has(OpOperand::Index) ? 0x0102 : 0);
    EXPECT_EQ(ops[i].asset_a, has(OpOperand::AssetA) ? 0x03040506u : 0u);
    EXPECT_EQ(ops[i].asset_b, has(OpOperand::AssetB) ? 0x0708090Au : 0u);
  }
}
#endif

// An op of every kind whose first asset reads track "ta" and whose second
// reads "tb", neither keyed: the pack warns of exactly the tracks that the
// kind's expression operands read.
TEST(OpKinds, PackReadsTheExpressionOperandsOfEveryKind) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    BlobContent content;
    content.layout = default_layout();
    auto names = [&](const std::string& name, std::string&) -> std::optional<uint16_t> {
      auto at = std::find(content.symbols.begin(), content.symbols.end(), name);
      if (at != content.symbols.end()) return uint16_t(at - content.symbols.begin());
      content.symbols.push_back(name);
      return uint16_t(content.symbols.size() - 1);
    };
    std::string error;
    std::optional<std::vector<uint8_t>> a = compile_expression("sync(ta)", names, error);
    std::optional<std::vector<uint8_t>> b = compile_expression("sync(tb)", names, error);
    ASSERT_TRUE(a && b) << error;
    content.assets = {{1, *a}, {2, *b}};
    OpCode op;
    op.encoding = row.byte;
    op.asset_a = 1, op.asset_b = 2;
    content.ops = {op};
    SourceMap map;
    map.op_lines = {1};
    map.asset_lines = {2, 3};
    std::vector<std::string> unset;
    for (const SourceWarning& w : source_warnings(content, map))
      if (w.kind == "unset-track") unset.push_back(w.subject);
    std::vector<std::string> want;
    if (evaluates_a(row.exprs)) want.push_back("ta");
    if (evaluates_b(row.exprs)) want.push_back("tb");
    EXPECT_EQ(unset, want);
  }
}

}  // namespace
}  // namespace qz::source
