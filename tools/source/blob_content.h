// The exact content of a project blob as the packer writes it: the header
// words and the sections in blob order, each decoded into editable parts or
// kept as raw bytes. Packing ends by encoding this structure; unpacking
// starts by decoding a blob into it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "project/op_encoding.h"
#include "project/tune_section.h"

namespace qz::source {

// An op's word in project source, with its encoding byte; both, and its kind
// and operands, come from the op-kind list (project/op_kinds.h).
struct OpInfo {
  OpEncoding encoding;
  const char* name;

  OpShape shape() const { return find_op_encoding(encoding)->shape; }
};

// Every op, in OpKind order; nullptr for a byte or a word that is no op.
const OpInfo* op_info(uint8_t encoding);
const OpInfo* op_info_by_name(std::string_view name);
std::span<const OpInfo> all_ops();

// One op as stored, with every operand byte (also those the engine ignores),
// so that encoding it again gives back the same bytes.
struct OpCode {
  uint8_t encoding = kEncNop;
  uint16_t index = 0;                // label, symbol or resource slot
  uint32_t asset_a = 0;              // first asset id
  uint32_t asset_b = 0;              // second asset id
  uint8_t flag_byte = 0;             // Texture, BindFramebuffer, FramebufferTexture
  std::array<uint8_t, 4> formats{};  // Framebuffer: attachment format bytes
  uint8_t spare = 4;                 // Framebuffer: ignored byte before the formats
  std::array<uint8_t, 2> tail{};     // Framebuffer: two ignored bytes after them
};

struct AssetRecord {
  uint32_t id = 0;
  std::vector<uint8_t> data;
};

struct FloatKeyRecord {
  uint16_t cue = 0;         // index into the cue times
  uint16_t track = 0;       // symbol index of the track name
  uint32_t bits = 0;        // IEEE 754 single-precision pattern
  uint8_t interpolate = 0;  // stored byte: 1 ramps to the next key
};

struct IntKeyRecord {
  uint16_t cue = 0;
  uint16_t track = 0;
  uint32_t value = 0;
};

struct TimelineContent {
  std::vector<uint32_t> durations;         // float bit patterns, seconds
  std::vector<FloatKeyRecord> float_keys;  // in record order
  std::vector<IntKeyRecord> int_keys;
};

// The N + 1 cue times of N durations, summed in float from 0 as the engine's
// timeline reader sums them, so that a check sees the times every reader bakes.
std::vector<float> cue_times(const TimelineContent& timeline);

enum class SectionKind : uint8_t { Ops, Symbols, Assets, Timeline, Tune, Raw };

struct Section {
  SectionKind kind = SectionKind::Raw;
  std::vector<uint8_t> raw;  // Raw: the bytes from the tag on, as they stand
};

// A blob holds at most one decoded section of each known kind; everything
// else the packer cannot write from parts travels as raw sections.
struct BlobContent {
  uint16_t header_word1 = 1;
  uint16_t header_word2 = 0;
  std::vector<Section> layout;  // the sections in blob order
  std::vector<OpCode> ops;
  std::vector<std::string> symbols;  // names in index order, without their NULs
  std::vector<AssetRecord> assets;   // the section's records, in order
  TimelineContent timeline;
  TuneVoices tune;  // the project's own tune; none: the show's
};

// The four decoded sections in the order the packer writes by default; a
// project with a tune of its own has its tune section after them.
std::vector<Section> default_layout();
std::vector<Section> default_layout(const BlobContent& content);

// The blob bytes of `content`.
std::vector<uint8_t> encode_blob(const BlobContent& content);

// Splits a blob into sections the way the engine's parser walks it (every
// malformed blob stops the process with the parser's message) and decodes
// each known section whose bytes the packer would write the same way; the
// first op section and the last of the other kinds are decoded, the model
// takes its data from exactly those. Anything else stays raw.
BlobContent decode_blob(std::span<const uint8_t> blob);

// True when `bits` prints as a float text that reads back as the same bits.
bool float_text_round_trips(uint32_t bits);

// The shortest decimal text that reads back as the same float ("0.66275", "3").
std::string shortest_float_text(uint32_t bits);

}  // namespace qz::source
