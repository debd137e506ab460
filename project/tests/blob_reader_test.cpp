// The reader: big-endian reads, and every read past the end stops at the
// first missing byte, so the message names the size twice.
#include "project/blob_reader.h"

#include <gtest/gtest.h>

#include "project/tests/blob_builder.h"

namespace {

using qz::BlobReader;
using qz::test::Bytes;
using qz::test::hex;
using ::testing::ExitedWithCode;

TEST(BlobReader, ReadsBigEndian) {
  Bytes bytes = hex("40 A0 00 00 12 34 ff");
  BlobReader r(bytes);
  EXPECT_EQ(r.read_u32(), 1084227584u);
  EXPECT_EQ(r.read_u16(), 0x1234);
  EXPECT_EQ(r.read_u8(), 0xFF);
  EXPECT_EQ(r.position(), 7u);
  EXPECT_EQ(r.remaining(), 0u);
  BlobReader f(bytes);
  EXPECT_EQ(f.read_f32(), 5.0f);
}

TEST(BlobReader, BulkReadsViewTheBytesInPlace) {
  Bytes bytes = hex("01 02 03 04 05");
  BlobReader r(bytes);
  r.discard(1);
  std::span<const uint8_t> view = r.read_bytes(3);
  EXPECT_EQ(view.data(), bytes.data() + 1);
  EXPECT_EQ(view.size(), 3u);
  EXPECT_TRUE(r.read_bytes(0).empty());
  EXPECT_EQ(r.read_u8(), 5);
}

TEST(BlobReaderDeathTest, ReadsPastTheEndNameTheSize) {
  Bytes one = hex("07");
  Bytes twelve(12, 0);
  EXPECT_EXIT(BlobReader(Bytes{}).read_u8(), ExitedWithCode(1), "^out of data at 0 / 0\n$");
  EXPECT_EXIT(BlobReader(one).read_u16(), ExitedWithCode(1), "^out of data at 1 / 1\n$");
  EXPECT_EXIT(
      {
        BlobReader r(twelve);
        r.discard(10);
        r.read_u32();
      },
      ExitedWithCode(1), "^out of data at 12 / 12\n$");
  // A bulk read that does not fit fails where byte reads would: at the end.
  EXPECT_EXIT(
      {
        BlobReader r(twelve);
        r.discard(4);
        r.read_bytes(4000000000u);
      },
      ExitedWithCode(1), "^out of data at 12 / 12\n$");
}

TEST(BlobReaderDeathTest, AdvanceIsUncheckedButTheNextReadFails) {
  Bytes four(4, 0);
  EXPECT_EXIT(
      {
        BlobReader r(four);
        r.advance(UINT64_MAX);  // saturates instead of wrapping to a valid position
        r.advance(10);
        r.read_u8();
      },
      ExitedWithCode(1), "^out of data at 18446744073709551615 / 4\n$");
}

}  // namespace
