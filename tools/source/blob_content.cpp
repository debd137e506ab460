// Encoding a BlobContent into blob bytes, and splitting a blob back into one.
#include "tools/source/blob_content.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/budgets.h"
#include "common/convert.h"
#include "common/fatal.h"
#include "project/blob_reader.h"
#include "project/project_model.h"
#include "tools/source/tune_statement.h"

namespace qz::source {

std::vector<float> cue_times(const TimelineContent& timeline) {
  std::vector<float> cues{0.0f};
  for (uint32_t bits : timeline.durations) cues.push_back(cues.back() + bits_float(bits));
  return cues;
}
namespace {

// The source words, in OpKind order.
constexpr OpInfo kOps[] = {
#define QZ_OP_INFO(kind, byte, word, shape, exprs) {kEnc##kind, word},
    QZ_OP_KINDS(QZ_OP_INFO)
#undef QZ_OP_INFO
};

// ---- writing ------------------------------------------------------------

// A blob that every reader would refuse is never written: the size is
// checked before each run of bytes is added (the small fields between them
// add a few bytes at most), so the buffer never grows far past the limit.
[[noreturn]] void blob_too_large(uint64_t bytes) {
  fatal("the blob would be " + std::to_string(bytes) + " bytes or more, more than the limit of " +
        std::to_string(kMaxInputFileBytes));
}

struct Writer {
  std::vector<uint8_t>& out;
  void u8(uint8_t v) { out.push_back(v); }
  void u16(uint16_t v) { u8(uint8_t(v >> 8)), u8(uint8_t(v)); }
  void u32(uint32_t v) { u16(uint16_t(v >> 16)), u16(uint16_t(v)); }
  void bytes(std::span<const uint8_t> b) {
    if (b.size() > kMaxInputFileBytes - std::min<uint64_t>(out.size(), kMaxInputFileBytes))
      blob_too_large(uint64_t(out.size()) + b.size());
    out.insert(out.end(), b.begin(), b.end());
  }
  // Patches the length field at `at` with the bytes written after it. Within
  // the blob limit a length always fits its 32 bits; should a limit ever
  // pass that, the blob is refused rather than written with a wrapped length.
  void patch_length(size_t at) {
    uint64_t written = out.size() - at - 4;
    if (written > UINT32_MAX || out.size() > kMaxInputFileBytes) blob_too_large(out.size());
    uint32_t n = uint32_t(written);
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(n >> (24 - 8 * i));
  }
};

void encode_op(Writer& w, const OpCode& op) {
  w.u8(op.encoding);
  const OpEncodingInfo* info = find_op_encoding(op.encoding);
  if (info == nullptr) return;
  for (OpOperand operand : operands_of(info->shape)) {
    switch (operand) {
      case OpOperand::Index: w.u16(op.index); break;
      case OpOperand::AssetA: w.u32(op.asset_a); break;
      case OpOperand::AssetB: w.u32(op.asset_b); break;
      case OpOperand::FlagIfOne:
      case OpOperand::FlagNonZero: w.u8(op.flag_byte); break;
      case OpOperand::Spare: w.u8(op.spare); break;
      case OpOperand::Formats:
        for (uint8_t f : op.formats) w.u8(f);
        break;
      case OpOperand::Tail: w.u8(op.tail[0]), w.u8(op.tail[1]); break;
    }
  }
}

// Each section: tag, length of what follows, payload. The op stream closes
// with one 0x00 byte, which the reader consumes as its end.
void encode_ops(Writer& w, const std::vector<OpCode>& ops) {
  w.u32(kTagOps);
  size_t at = w.out.size();
  w.u32(0);
  for (const OpCode& op : ops) encode_op(w, op);
  w.u8(0x00);
  w.patch_length(at);
}

void encode_symbols(Writer& w, const std::vector<std::string>& names) {
  w.u32(kTagSymbols);
  size_t at = w.out.size();
  w.u32(0);
  uint32_t length = 0;
  for (const std::string& n : names) length += uint32_t(n.size() + 1);
  w.u32(length);
  for (const std::string& n : names) {
    w.bytes({reinterpret_cast<const uint8_t*>(n.data()), n.size()});
    w.u8(0);
  }
  w.u32(uint32_t(names.size()));
  uint32_t offset = 0;
  for (const std::string& n : names) w.u32(offset), offset += uint32_t(n.size() + 1);
  w.patch_length(at);
}

void encode_assets(Writer& w, const std::vector<AssetRecord>& assets) {
  w.u32(kTagAssets);
  size_t at = w.out.size();
  w.u32(0);
  w.u32(uint32_t(assets.size()));
  for (const AssetRecord& a : assets) {
    w.u32(a.id), w.u32(uint32_t(a.data.size()));
    w.bytes(a.data);
  }
  w.patch_length(at);
}

void encode_timeline(Writer& w, const TimelineContent& t) {
  w.u32(kTagTimeline);
  size_t at = w.out.size();
  w.u32(0);
  w.u32(uint32_t(t.durations.size()));
  for (uint32_t d : t.durations) w.u32(d);
  w.u32(uint32_t(t.float_keys.size()));
  for (const FloatKeyRecord& k : t.float_keys)
    w.u16(k.cue), w.u16(k.track), w.u32(k.bits), w.u8(k.interpolate);
  w.u32(uint32_t(t.int_keys.size()));
  for (const IntKeyRecord& k : t.int_keys) w.u16(k.cue), w.u16(k.track), w.u32(k.value);
  w.patch_length(at);
}

void encode_tune(Writer& w, const TuneVoices& tune) {
  w.u32(kTagTune);
  size_t at = w.out.size();
  w.u32(0);
  w.u16(uint16_t(tune.size()));
  for (const std::vector<uint16_t>& voice : tune) {
    w.u32(uint32_t(voice.size()));
    for (uint16_t word : voice) w.u16(word);
  }
  w.patch_length(at);
}

void encode_section(Writer& w, const BlobContent& content, const Section& s) {
  switch (s.kind) {
    case SectionKind::Ops:
      encode_ops(w, content.ops);
      break;
    case SectionKind::Symbols:
      encode_symbols(w, content.symbols);
      break;
    case SectionKind::Assets:
      encode_assets(w, content.assets);
      break;
    case SectionKind::Timeline:
      encode_timeline(w, content.timeline);
      break;
    case SectionKind::Tune:
      encode_tune(w, content.tune);
      break;
    case SectionKind::Raw:
      w.bytes(s.raw);
      break;
  }
}

// ---- reading ------------------------------------------------------------
// Each reader walks its section exactly as the engine's parser does and
// returns its decoded parts; the caller keeps them only when encoding them
// again reproduces the section's bytes.

void read_ops(BlobReader& r, std::vector<OpCode>& ops) {
  uint32_t length = r.read_u32();
  uint64_t end = r.position() + length;
  while (r.position() < end) {
    OpCode op;
    op.encoding = r.read_u8();
    const OpEncodingInfo* info = find_op_encoding(op.encoding);
    if (info == nullptr) return;  // the end byte, or any byte that is no op
    for (OpOperand operand : operands_of(info->shape)) {
      switch (operand) {
        case OpOperand::Index: op.index = r.read_u16(); break;
        case OpOperand::AssetA: op.asset_a = r.read_u32(); break;
        case OpOperand::AssetB: op.asset_b = r.read_u32(); break;
        case OpOperand::FlagIfOne:
        case OpOperand::FlagNonZero: op.flag_byte = r.read_u8(); break;
        case OpOperand::Spare: op.spare = r.read_u8(); break;
        case OpOperand::Formats:
          for (uint8_t& f : op.formats) f = r.read_u8();
          break;
        case OpOperand::Tail: op.tail[0] = r.read_u8(), op.tail[1] = r.read_u8(); break;
      }
    }
    ops.push_back(op);
  }
}

// Symbols decode into names only when the text is the names back to back,
// each closed by its NUL, with every offset at the start of its name.
bool read_symbols(BlobReader& r, std::vector<std::string>& names) {
  r.read_u32();
  uint32_t length = r.read_u32();
  std::string text;
  for (uint32_t i = 0; i < length; ++i) text.push_back(char(r.read_u8()));
  uint32_t count = r.read_u32();
  std::vector<uint32_t> offsets;
  for (uint32_t i = 0; i < count; ++i) offsets.push_back(r.read_u32());
  size_t start = 0;
  for (uint32_t offset : offsets) {
    size_t nul = text.find('\0', start);
    if (offset != start || nul == std::string::npos) return false;
    names.push_back(text.substr(start, nul - start));
    start = nul + 1;
  }
  return start == text.size();
}

void read_assets(BlobReader& r, std::vector<AssetRecord>& assets) {
  uint32_t size = r.read_u32();
  uint64_t end = r.position() + size;
  uint32_t count = r.read_u32();
  for (uint32_t i = 0; i < count && r.position() < end; ++i) {
    AssetRecord a;
    a.id = r.read_u32();
    uint32_t n = r.read_u32();
    // Checked up front so that a huge length fails at the data's end, where
    // the byte-by-byte reads would, without reserving memory for it.
    if (n > r.remaining()) fatal_out_of_data(r.size(), r.size());
    a.data.resize(n);
    for (uint8_t& b : a.data) b = r.read_u8();
    assets.push_back(std::move(a));
  }
}

void check_cue(uint16_t cue, size_t durations) {
  if (cue >= durations + 1) fatal_index_out_of_bounds(durations + 1, cue);
}

void read_timeline(BlobReader& r, TimelineContent& t) {
  r.read_u32();
  uint32_t n = r.read_u32();
  for (uint32_t i = 0; i < n; ++i) {
    if (r.remaining() < 4) fatal_out_of_data(r.size(), r.size());
    t.durations.push_back(r.read_u32());
  }
  uint32_t k1 = r.read_u32();
  for (uint32_t i = 0; i < k1; ++i) {
    FloatKeyRecord k;
    k.cue = r.read_u16(), k.track = r.read_u16(), k.bits = r.read_u32(),
    k.interpolate = r.read_u8();
    check_cue(k.cue, t.durations.size());
    t.float_keys.push_back(k);
  }
  uint32_t k2 = r.read_u32();
  for (uint32_t i = 0; i < k2; ++i) {
    IntKeyRecord k;
    k.cue = r.read_u16(), k.track = r.read_u16(), k.value = r.read_u32();
    check_cue(k.cue, t.durations.size());
    t.int_keys.push_back(k);
  }
}

bool timeline_texts_round_trip(const TimelineContent& t) {
  for (uint32_t d : t.durations)
    if (!float_text_round_trips(d)) return false;
  for (const FloatKeyRecord& k : t.float_keys)
    if (!float_text_round_trips(k.bits) || k.interpolate > 1) return false;
  return true;
}

// What one section of the blob decoded into, before the choice of which
// sections stay decoded.
struct Piece {
  uint32_t tag = 0;
  uint64_t begin = 0, end = 0;  // byte range from the tag on
  bool decodable = false;
  BlobContent parts;  // the section's decoded parts
};

Piece read_piece(BlobReader& r, std::span<const uint8_t> blob) {
  Piece p;
  p.begin = r.position();
  p.tag = r.read_u32();
  bool symbols_ok = true;
  switch (p.tag) {
    case kTagOps:
      read_ops(r, p.parts.ops);
      break;
    case kTagSymbols:
      symbols_ok = read_symbols(r, p.parts.symbols);
      break;
    case kTagAssets:
      read_assets(r, p.parts.assets);
      break;
    case kTagTimeline:
      read_timeline(r, p.parts.timeline);
      break;
    case kTagTune:
      p.parts.tune = read_tune_section(r);
      break;
    default:
      r.advance(r.read_u32());
      break;
  }
  p.end = r.position() < blob.size() ? r.position() : blob.size();
  if (p.tag != kTagOps && p.tag != kTagSymbols && p.tag != kTagAssets &&
      p.tag != kTagTimeline && p.tag != kTagTune)
    return p;
  // Decoded parts count only when the packer would write the same bytes.
  SectionKind kind = p.tag == kTagOps        ? SectionKind::Ops
                     : p.tag == kTagSymbols  ? SectionKind::Symbols
                     : p.tag == kTagAssets   ? SectionKind::Assets
                     : p.tag == kTagTimeline ? SectionKind::Timeline
                                             : SectionKind::Tune;
  std::vector<uint8_t> again;
  Writer w{again};
  encode_section(w, p.parts, Section{kind, {}});
  std::span<const uint8_t> original = blob.subspan(p.begin, p.end - p.begin);
  p.decodable =
      symbols_ok && std::equal(again.begin(), again.end(), original.begin(), original.end());
  if (kind == SectionKind::Timeline)
    p.decodable = p.decodable && timeline_texts_round_trip(p.parts.timeline);
  if (kind == SectionKind::Tune) p.decodable = p.decodable && tune_is_writable(p.parts.tune);
  return p;
}

}  // namespace

const OpInfo* op_info(uint8_t encoding) {
  for (const OpInfo& info : kOps)
    if (info.encoding == encoding) return &info;
  return nullptr;
}

const OpInfo* op_info_by_name(std::string_view name) {
  for (const OpInfo& info : kOps)
    if (name == info.name) return &info;
  return nullptr;
}

std::span<const OpInfo> all_ops() { return kOps; }

std::vector<Section> default_layout() {
  return {{SectionKind::Ops, {}},
          {SectionKind::Symbols, {}},
          {SectionKind::Assets, {}},
          {SectionKind::Timeline, {}}};
}

std::vector<Section> default_layout(const BlobContent& content) {
  std::vector<Section> layout = default_layout();
  if (!content.tune.empty()) layout.push_back({SectionKind::Tune, {}});
  return layout;
}

std::vector<uint8_t> encode_blob(const BlobContent& content) {
  std::vector<uint8_t> out;
  Writer w{out};
  w.u32(kMagic);
  w.u16(content.header_word1), w.u16(content.header_word2);
  for (const Section& s : content.layout) encode_section(w, content, s);
  if (out.size() > kMaxInputFileBytes) blob_too_large(out.size());
  return out;
}

BlobContent decode_blob(std::span<const uint8_t> blob) {
  // 1. Container header, with the parser's own checks.
  if (blob.size() < 4) fatal("Not enough data");
  BlobReader r(blob);
  if (r.read_u32() != kMagic) fatal("Broken magick");
  BlobContent content;
  content.header_word1 = r.read_u16();
  content.header_word2 = r.read_u16();
  // 2. Sections, split where the parser's readers stop.
  std::vector<Piece> pieces;
  while (r.position() < r.size()) pieces.push_back(read_piece(r, blob));
  // 3. Decode the op section the model starts with and the last of each
  //    other kind (the ones the model keeps); the others stay raw.
  std::vector<int> chosen(pieces.size(), 0);
  bool ops_taken = false;
  for (size_t i = 0; i < pieces.size(); ++i)
    if (pieces[i].tag == kTagOps && !ops_taken) ops_taken = true, chosen[i] = pieces[i].decodable;
  for (uint32_t t : {kTagSymbols, kTagAssets, kTagTimeline, kTagTune})
    for (size_t i = pieces.size(); i-- > 0;)
      if (pieces[i].tag == t) {
        chosen[i] = pieces[i].decodable;
        break;
      }
  for (size_t i = 0; i < pieces.size(); ++i) {
    Piece& p = pieces[i];
    Section s;
    if (!chosen[i]) {
      s.raw.assign(blob.begin() + p.begin, blob.begin() + p.end);
    } else if (p.tag == kTagOps) {
      s.kind = SectionKind::Ops, content.ops = std::move(p.parts.ops);
    } else if (p.tag == kTagSymbols) {
      s.kind = SectionKind::Symbols, content.symbols = std::move(p.parts.symbols);
    } else if (p.tag == kTagAssets) {
      s.kind = SectionKind::Assets, content.assets = std::move(p.parts.assets);
    } else if (p.tag == kTagTimeline) {
      s.kind = SectionKind::Timeline, content.timeline = std::move(p.parts.timeline);
    } else {
      s.kind = SectionKind::Tune, content.tune = std::move(p.parts.tune);
    }
    content.layout.push_back(std::move(s));
  }
  return content;
}

std::string shortest_float_text(uint32_t bits) {
  float value = bits_float(bits);
  char text[64];
  // Plain decimals where they read well ("10", "0.66275"), exponents beyond.
  double magnitude = value < 0 ? -double(value) : double(value);
  if (magnitude >= 1e-4 && magnitude < 1e9) {
    for (int decimals = 0; decimals <= 13; ++decimals) {
      std::snprintf(text, sizeof text, "%.*f", decimals, double(value));
      if (float_bits(std::strtof(text, nullptr)) == bits) return text;
    }
  }
  for (int precision = 1; precision <= 9; ++precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, double(value));
    if (float_bits(std::strtof(text, nullptr)) == bits) return text;
  }
  std::snprintf(text, sizeof text, "%.9g", double(value));
  return text;
}

bool float_text_round_trips(uint32_t bits) {
  std::string text = shortest_float_text(bits);
  return float_bits(std::strtof(text.c_str(), nullptr)) == bits;
}

}  // namespace qz::source
