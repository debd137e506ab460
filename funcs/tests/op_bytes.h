// Op stream and expression encoders for tests, on top of the blob builder:
//
//   Bytes ops = cat({enter(), framebuffer(1, 21, 22, {1, 1, 0, 0}), leave()});
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/op_vm.h"
#include "funcs/func_registry.h"
#include "project/tests/blob_builder.h"

namespace qz::test {

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes enter() { return {0xE0}; }
inline Bytes leave() { return {0xE1}; }
inline Bytes call(uint16_t label) { return ByteWriter{}.u8(0xE2).u16(label).bytes; }
inline Bytes label(uint16_t id) { return ByteWriter{}.u8(0xE3).u16(id).bytes; }
inline Bytes marker(uint16_t symbol) { return ByteWriter{}.u8(0x01).u16(symbol).bytes; }
inline Bytes program(uint32_t vertex, uint32_t fragment) {
  return ByteWriter{}.u8(0x03).u32(vertex).u32(fragment).bytes;
}
inline Bytes uniform_float(uint16_t name, uint32_t expr) {
  return ByteWriter{}.u8(0x02).u16(name).u32(expr).bytes;
}
inline Bytes uniform_int(uint16_t name, uint32_t expr) {
  return ByteWriter{}.u8(0x06).u16(name).u32(expr).bytes;
}
inline Bytes set_float(uint16_t name, uint32_t expr) {
  return ByteWriter{}.u8(0x07).u16(name).u32(expr).bytes;
}
inline Bytes set_int(uint16_t name, uint32_t expr) {
  return ByteWriter{}.u8(0x08).u16(name).u32(expr).bytes;
}
inline Bytes quad() { return {0x04}; }
inline Bytes texture(uint16_t slot, uint32_t png, uint8_t flag) {
  return ByteWriter{}.u8(0x05).u16(slot).u32(png).u8(flag).bytes;
}
inline Bytes framebuffer(uint16_t slot, uint32_t width, uint32_t height,
                         std::array<uint8_t, 4> formats) {
  ByteWriter w;
  w.u8(0x09).u16(slot).u32(width).u32(height).u8(4);
  for (uint8_t f : formats) w.u8(f);
  return w.u8(0).u8(0).bytes;
}
inline Bytes bind_framebuffer(uint8_t screen, uint16_t slot) {
  return ByteWriter{}.u8(0x10).u8(screen).u16(slot).bytes;
}
inline Bytes framebuffer_texture(uint16_t slot, uint8_t screen, uint32_t attachment,
                                 uint32_t unit) {
  return ByteWriter{}.u8(0x11).u16(slot).u8(screen).u32(attachment).u32(unit).bytes;
}
inline Bytes nop() { return {0xFE}; }

// Expression literals, each closed by the end code.
inline Bytes int_expr(uint32_t v) { return ByteWriter{}.u8(0x01).u32(v).u8(0xFF).bytes; }
inline Bytes float_expr(float v) { return ByteWriter{}.u8(0x02).f32(v).u8(0xFF).bytes; }
inline Bytes var_expr(uint16_t symbol) { return ByteWriter{}.u8(0x04).u16(symbol).u8(0xFF).bytes; }

// A project for an engine test: what the blob holds, section by section.
struct TestProject {
  Bytes ops;
  std::vector<std::string> symbols;
  std::vector<AssetRecord> assets;
  Bytes timeline;        // a whole "TIME" section, or empty
  Bytes extra_sections;  // appended as given

  Bytes blob() const {
    ByteWriter w;
    w.raw(project_blob({ops_section(ops)}));
    if (!symbols.empty()) w.raw(symbols_section(symbols));
    if (!assets.empty()) w.raw(assets_section(assets));
    if (!timeline.empty()) w.raw(timeline);
    w.raw(extra_sections);
    return w.bytes;
  }
};

// A counter the test moves by hand, so that ticks are deterministic.
inline uint64_t g_fake_now = 0;
inline uint64_t fake_counter() { return g_fake_now; }

// Builds the engine and puts its clock on the fake counter.
inline std::unique_ptr<OpVm> build_engine(const TestProject& project) {
  std::unique_ptr<OpVm> vm = build_opvm(project.blob());
  vm->context.counter = fake_counter;
  vm->context.instant = g_fake_now;
  return vm;
}

}  // namespace qz::test
