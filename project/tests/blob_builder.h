// Builds project blobs and expression byte code for tests, so that a test
// reads as the sections it writes:
//
//   Bytes blob = project_blob({symbols_section({"TIME", "sync"}),
//                              timeline_section({3.0f}, {{0, 1, 0.0f, true}}, {})});
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qz::test {

using Bytes = std::vector<uint8_t>;

// Big-endian writer.
struct ByteWriter {
  Bytes bytes;

  ByteWriter& u8(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  ByteWriter& u16(uint16_t v) { return u8(uint8_t(v >> 8)).u8(uint8_t(v)); }
  ByteWriter& u32(uint32_t v) { return u16(uint16_t(v >> 16)).u16(uint16_t(v)); }
  ByteWriter& f32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return u32(v);
  }
  ByteWriter& text(std::string_view s) {  // the bytes of s, no NUL
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  ByteWriter& raw(const Bytes& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
};

// "01 00 0a FF" -> {0x01, 0x00, 0x0A, 0xFF}; spaces ignored.
inline Bytes hex(std::string_view digits) {
  Bytes out;
  int pending = -1;
  for (char c : digits) {
    int v = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (v < 0) continue;
    if (pending < 0) {
      pending = v;
    } else {
      out.push_back(uint8_t(pending << 4 | v));
      pending = -1;
    }
  }
  return out;
}

// A section: tag, payload length, payload.
inline Bytes section(std::string_view tag, const Bytes& payload) {
  return ByteWriter{}.text(tag).u32(uint32_t(payload.size())).raw(payload).bytes;
}

// The container header ("vrix", words 1 and 0) followed by the sections.
inline Bytes project_blob(std::initializer_list<Bytes> sections) {
  ByteWriter w;
  w.text("vrix").u16(1).u16(0);
  for (const Bytes& s : sections) w.raw(s);
  return w.bytes;
}

// "OPse" with the given op bytes and the closing 0x00.
inline Bytes ops_section(const Bytes& ops) {
  Bytes payload = ops;
  payload.push_back(0x00);
  return section("OPse", payload);
}

// "SYBO" from a raw text and offsets (the text is stored as given).
inline Bytes symbols_section_raw(std::string_view text, const std::vector<uint32_t>& offsets) {
  ByteWriter w;
  w.u32(uint32_t(text.size())).text(text).u32(uint32_t(offsets.size()));
  for (uint32_t o : offsets) w.u32(o);
  return section("SYBO", w.bytes);
}

// "SYBO" with the names back to back, each ended by NUL, in index order.
inline Bytes symbols_section(const std::vector<std::string>& names) {
  std::string text;
  std::vector<uint32_t> offsets;
  for (const std::string& n : names) {
    offsets.push_back(uint32_t(text.size()));
    text += n;
    text.push_back('\0');
  }
  return symbols_section_raw(text, offsets);
}

struct AssetRecord {
  uint32_t id;
  Bytes data;
};

// "ASSE" with a record count equal to the records given.
inline Bytes assets_section(const std::vector<AssetRecord>& records) {
  ByteWriter w;
  w.u32(uint32_t(records.size()));
  for (const AssetRecord& r : records) w.u32(r.id).u32(uint32_t(r.data.size())).raw(r.data);
  return section("ASSE", w.bytes);
}

struct FloatKeyRecord {
  uint16_t cue;
  uint16_t track;
  float value;
  bool interpolate;
};

struct IntKeyRecord {
  uint16_t cue;
  uint16_t track;
  uint32_t value;
};

// "TIME" with the cue durations (seconds) and both key lists.
inline Bytes timeline_section(const std::vector<float>& durations,
                              const std::vector<FloatKeyRecord>& float_keys,
                              const std::vector<IntKeyRecord>& int_keys) {
  ByteWriter w;
  w.u32(uint32_t(durations.size()));
  for (float d : durations) w.f32(d);
  w.u32(uint32_t(float_keys.size()));
  for (const FloatKeyRecord& k : float_keys) {
    w.u16(k.cue).u16(k.track).f32(k.value).u8(k.interpolate ? 1 : 0);
  }
  w.u32(uint32_t(int_keys.size()));
  for (const IntKeyRecord& k : int_keys) w.u16(k.cue).u16(k.track).u32(k.value);
  return section("TIME", w.bytes);
}

}  // namespace qz::test
