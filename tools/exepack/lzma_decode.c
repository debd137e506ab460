/* The decoder follows the LZMA SDK's arithmetic exactly (including how a
   corrupt stream's range code behaves), so both accept and reject the same
   streams; tests/exepack_test.cpp holds it to the SDK byte for byte. */
#include "tools/exepack/lzma_decode.h"

#include "tools/exepack/pe_format.h"

/* Where each group of probabilities starts in `probs`. */
enum {
  kIsMatch = 0,                /* [state][pos state]: 12 x 16 */
  kIsRep = kIsMatch + 192,     /* [state] */
  kIsRepG0 = kIsRep + 12,
  kIsRepG1 = kIsRepG0 + 12,
  kIsRepG2 = kIsRepG1 + 12,
  kIsRep0Long = kIsRepG2 + 12, /* [state][pos state] */
  kPosSlot = kIsRep0Long + 192, /* [length state 0..3][64] */
  kSpecPos = kPosSlot + 256,   /* the distances of slots 4 to 13 */
  kAlign = kSpecPos + 114,     /* the low 4 bits of far distances */
  kLenCoder = kAlign + 16,     /* choice, choice 2, low[16][8], mid[16][8], high[256] */
  kRepLenCoder = kLenCoder + 514,
  kLiteral = kRepLenCoder + 514 /* 0x300 per literal context */
};

typedef struct {
  const uint8_t* next;
  const uint8_t* end;
  uint32_t range;
  uint32_t code;
  int short_input; /* set once a byte past the end was asked for */
} RangeDecoder;

static uint32_t next_byte(RangeDecoder* rc) {
  if (rc->next == rc->end) {
    rc->short_input = 1;
    return 0;
  }
  return *rc->next++;
}

/* Normalising after each bit reads the input exactly as the SDK does,
   which normalises before each bit and once after its last symbol. */
static void normalize(RangeDecoder* rc) {
  if (rc->range < (1u << 24)) {
    rc->range <<= 8;
    rc->code = (rc->code << 8) | next_byte(rc);
  }
}

static unsigned decode_bit(RangeDecoder* rc, uint16_t* prob) {
  uint32_t bound = (rc->range >> 11) * *prob;
  unsigned bit = rc->code >= bound;
  if (bit) {
    rc->range -= bound;
    rc->code -= bound;
    *prob -= *prob >> 5;
  } else {
    rc->range = bound;
    *prob += (2048 - *prob) >> 5;
  }
  normalize(rc);
  return bit;
}

/* `count` bits, most significant first, through a tree of probabilities. */
static unsigned decode_tree(RangeDecoder* rc, uint16_t* probs, unsigned count) {
  unsigned limit = 1u << count, symbol = 1;
  do symbol = (symbol << 1) | decode_bit(rc, probs + symbol);
  while (symbol < limit);
  return symbol - limit;
}

/* `count` bits, least significant first. */
static unsigned decode_reverse(RangeDecoder* rc, uint16_t* probs, unsigned count) {
  unsigned node = 1, value = 0, i;
  for (i = 0; i < count; i++) {
    unsigned bit = decode_bit(rc, probs + node);
    node = (node << 1) | bit;
    value |= bit << i;
  }
  return value;
}

/* Bits of equal probability; the sign test is the SDK's, which matters only
   for a corrupt stream whose code has passed its range. */
static uint32_t decode_direct(RangeDecoder* rc, unsigned count, uint32_t value) {
  while (count--) {
    uint32_t mask;
    rc->range >>= 1;
    rc->code -= rc->range;
    mask = 0u - (rc->code >> 31);
    value = (value << 1) + (mask + 1);
    rc->code += rc->range & mask;
    normalize(rc);
  }
  return value;
}

/* A match length less 2: 0 to 271. */
static unsigned decode_length(RangeDecoder* rc, uint16_t* probs, unsigned pos_state) {
  if (!decode_bit(rc, probs)) return decode_tree(rc, probs + 2 + (pos_state << 3), 3);
  if (!decode_bit(rc, probs + 1)) return 8 + decode_tree(rc, probs + 130 + (pos_state << 3), 3);
  return 16 + decode_tree(rc, probs + 258, 8);
}

/* A match distance less 1; 0xFFFFFFFF is the end marker. */
static uint32_t decode_distance(RangeDecoder* rc, uint16_t* probs, unsigned length) {
  unsigned slot = decode_tree(rc, probs + kPosSlot + ((length < 3 ? length : 3) << 6), 6);
  unsigned direct;
  uint32_t distance;
  if (slot < 4) return slot;
  direct = (slot >> 1) - 1;
  distance = (2u | (slot & 1)) << direct;
  if (slot < 14) return distance + decode_reverse(rc, probs + kSpecPos + distance - slot - 1, direct);
  distance = decode_direct(rc, direct - 4, distance >> direct) << 4;
  return distance + decode_reverse(rc, probs + kAlign, 4);
}

/* A literal: eight bits through its context's tree. After a match
   (`matched`), each bit is first predicted by the byte at the last distance,
   through probabilities of their own, until a bit differs from it; an
   offset of 0 leaves the plain tree, so one loop serves both. */
static unsigned decode_literal(RangeDecoder* rc, uint16_t* probs, unsigned match_byte,
                               int matched) {
  unsigned symbol = 1, offset = matched ? 0x100 : 0;
  do {
    unsigned match_bit, bit;
    match_byte <<= 1;
    match_bit = match_byte & offset;
    bit = decode_bit(rc, probs + offset + match_bit + symbol);
    symbol = (symbol << 1) | bit;
    offset &= bit ? match_bit : ~match_bit;
  } while (symbol < 0x100);
  return symbol & 0xFF;
}

/* The four most recent distances, newest first: the one at `used` moves to
   the front (a new distance enters at the back, used = 3, and so pushes the
   oldest out). */
static void move_to_front(uint32_t* reps, unsigned used, uint32_t distance) {
  for (; used > 0; used--) reps[used] = reps[used - 1];
  reps[0] = distance;
}

int qz_lzma_decode(const uint8_t* src, size_t src_len, uint8_t* dst, size_t dst_len,
                   unsigned props, uint16_t* probs) {
  RangeDecoder rc;
  unsigned lc, lp, pb, state = 0, i;
  uint32_t reps[4] = {1, 1, 1, 1};
  size_t pos = 0, count;
  if (props >= QZ_LZMA_PROPS_END) return 0;
  lc = QZ_LZMA_PROPS_LC(props);
  lp = QZ_LZMA_PROPS_LP(props);
  pb = QZ_LZMA_PROPS_PB(props);
  count = QZ_LZMA_PROB_COUNT(lc + lp);
  for (i = 0; i < count; i++) probs[i] = 1024;

  rc.next = src;
  rc.end = src + src_len;
  rc.range = 0xFFFFFFFFu;
  rc.code = 0;
  rc.short_input = 0;
  if (next_byte(&rc) != 0) return 0;
  for (i = 0; i < 4; i++) rc.code = (rc.code << 8) | next_byte(&rc);

  while (pos < dst_len && !rc.short_input) {
    unsigned pos_state = (unsigned)pos & ((1u << pb) - 1);
    unsigned copy; /* bytes to copy from the distance reps[0] back */
    if (!decode_bit(&rc, probs + kIsMatch + (state << 4) + pos_state)) {
      unsigned previous = pos ? dst[pos - 1] : 0;
      uint16_t* literal =
          probs + kLiteral + 0x300 * ((((unsigned)pos & ((1u << lp) - 1)) << lc) + (previous >> (8 - lc)));
      dst[pos] = (uint8_t)decode_literal(&rc, literal, state >= 7 ? dst[pos - reps[0]] : 0, state >= 7);
      state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
      pos++;
      continue;
    }
    if (decode_bit(&rc, probs + kIsRep + state)) {
      /* A repeated distance: none exists before the first byte. */
      if (pos == 0) return 0;
      if (!decode_bit(&rc, probs + kIsRepG0 + state)) {
        if (!decode_bit(&rc, probs + kIsRep0Long + (state << 4) + pos_state)) {
          /* One byte from the last distance. */
          state = state < 7 ? 9 : 11;
          dst[pos] = dst[pos - reps[0]];
          pos++;
          continue;
        }
      } else {
        unsigned used = 1;
        if (decode_bit(&rc, probs + kIsRepG1 + state)) used = 2 + decode_bit(&rc, probs + kIsRepG2 + state);
        move_to_front(reps, used, reps[used]);
      }
      copy = decode_length(&rc, probs + kRepLenCoder, pos_state) + 2;
      state = state < 7 ? 8 : 11;
    } else {
      uint32_t distance;
      copy = decode_length(&rc, probs + kLenCoder, pos_state) + 2;
      distance = decode_distance(&rc, probs, copy - 2);
      /* Reaching before the first byte (the end marker does too) is corrupt:
         the output's size is known, so no stream may end early. */
      if (distance >= pos) return 0;
      move_to_front(reps, 3, distance + 1);
      state = state < 7 ? 7 : 10;
    }
    for (; copy > 0 && pos < dst_len; copy--, pos++) dst[pos] = dst[pos - reps[0]];
  }
  return !rc.short_input;
}
