// Text boxes over the preview's picture. stb_easy_font turns text into
// quads of pixels (x right, y down); they are drawn as triangles with a
// colour per vertex by a program of two lines, in the window's pixels.
#include "tools/preview/preview_overlay.h"

#include <stb_easy_font.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/fatal.h"
#include "funcs/gl_table.h"

namespace qz::preview {
namespace {

// The layout constants are in the font's own pixels and are multiplied by scale_of before use: a
// one-line box is 2 * 4 + 11 = 19 pixels high at scale 1 and 38 at scale 2.
constexpr int kMargin = 4;                 // pixels around a box's text, before scaling
constexpr int kLineHeight = 11;            // pixels per line, before scaling
constexpr int kCharWidth = 6;              // the font's widest common glyph
constexpr int kTallWindow = 600;           // from this height on, text is drawn twice as large
constexpr float kTabStop = 66.0f;          // pixels between the columns a tab moves to
constexpr int kBottomShare = 40;           // per cent of the height a bottom box may cover

// Maps window pixels with y down to clip space with y up: in an 800 x 600 window (0, 0) becomes
// (-1, 1) and (800, 600) becomes (1, -1). The locations 0 and 1 must match the attribute numbers
// that the TextOverlay constructor sets up.
const char* const kVertexSource =
    "#version 330 core\n"
    "layout(location = 0) in vec2 p;\n"
    "layout(location = 1) in vec4 c;\n"
    "uniform vec2 screen;\n"
    "out vec4 colour;\n"
    "void main() {\n"
    "  colour = c;\n"
    "  gl_Position = vec4(p.x / screen.x * 2.0 - 1.0, 1.0 - p.y / screen.y * 2.0, 0.0, 1.0);\n"
    "}\n";
const char* const kFragmentSource =
    "#version 330 core\n"
    "in vec4 colour;\n"
    "out vec4 o;\n"
    "void main() { o = colour; }\n";

// What stb_easy_font writes per vertex.
struct FontVertex {
  float x, y, z;
  uint8_t rgba[4];
};
// stb_easy_font fills the buffer as raw memory, 16 bytes a vertex, so a field added here would
// make add_text read the wrong bytes.
static_assert(sizeof(FontVertex) == 16);

// What the overlay draws per vertex.
struct Vertex {
  float x, y;
  uint8_t rgba[4];
};
static_assert(sizeof(Vertex) == 12);

// Wrapping and drawing both take their scale from the window's height through this function, so
// the column count fits the size the text is drawn at. A height of 599 gives 1, 600 gives 2.
int scale_of(int height) { return height >= kTallWindow ? 2 : 1; }

// The functions the overlay calls, by name, with the types it calls them by.
#define QZ_OVERLAY_GL(X)                                                              \
  X(glCreateShader, GLuint, (GLenum))                                                 \
  X(glShaderSource, void, (GLuint, GLsizei, const GLchar* const*, const GLint*))      \
  X(glCompileShader, void, (GLuint))                                                  \
  X(glCreateProgram, GLuint, ())                                                      \
  X(glAttachShader, void, (GLuint, GLuint))                                           \
  X(glLinkProgram, void, (GLuint))                                                    \
  X(glDeleteShader, void, (GLuint))                                                   \
  X(glDeleteProgram, void, (GLuint))                                                  \
  X(glGetUniformLocation, GLint, (GLuint, const GLchar*))                             \
  X(glUseProgram, void, (GLuint))                                                     \
  X(glUniform2f, void, (GLint, GLfloat, GLfloat))                                     \
  X(glGenVertexArrays, void, (GLsizei, GLuint*))                                      \
  X(glDeleteVertexArrays, void, (GLsizei, const GLuint*))                             \
  X(glBindVertexArray, void, (GLuint))                                                \
  X(glGenBuffers, void, (GLsizei, GLuint*))                                           \
  X(glDeleteBuffers, void, (GLsizei, const GLuint*))                                  \
  X(glBindBuffer, void, (GLenum, GLuint))                                             \
  X(glBufferData, void, (GLenum, GLsizeiptr, const void*, GLenum))                    \
  X(glVertexAttribPointer, void, (GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)) \
  X(glEnableVertexAttribArray, void, (GLuint))                                        \
  X(glDrawArrays, void, (GLenum, GLint, GLsizei))                                     \
  X(glEnable, void, (GLenum))                                                         \
  X(glDisable, void, (GLenum))                                                        \
  X(glIsEnabled, GLboolean, (GLenum))                                                 \
  X(glBlendFuncSeparate, void, (GLenum, GLenum, GLenum, GLenum))                      \
  X(glViewport, void, (GLint, GLint, GLsizei, GLsizei))                               \
  X(glGetIntegerv, void, (GLenum, GLint*))                                            \
  X(glBindFramebuffer, void, (GLenum, GLuint))                                        \
  X(glReadBuffer, void, (GLenum))                                                     \
  X(glPixelStorei, void, (GLenum, GLint))                                             \
  X(glReadPixels, void, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*))

// One pointer for each entry of the list above, null until overlay_gl resolves it; a new GL call
// needs only a new entry there.
struct OverlayGl {
#define QZ_OVERLAY_SLOT(name, ret, params) ret(QZ_GL_APIENTRY* name) params = nullptr;
  QZ_OVERLAY_GL(QZ_OVERLAY_SLOT)
#undef QZ_OVERLAY_SLOT
};

// Resolved once, at the first call, and kept for the rest of the process. The resolver must
// therefore be set before anything here is used, and a missing function stops the program at that
// first call, not in the middle of a frame.
const OverlayGl& overlay_gl() {
  static const OverlayGl table = [] {
    OverlayGl t;
#define QZ_OVERLAY_RESOLVE(name, ret, params)                                   \
  t.name = reinterpret_cast<decltype(t.name)>(resolve_gl(#name));               \
  if (t.name == nullptr) fatal("preview: the GL function " #name " is missing");
    QZ_OVERLAY_GL(QZ_OVERLAY_RESOLVE)
#undef QZ_OVERLAY_RESOLVE
    return t;
  }();
  return table;
}

GLuint compile(const OverlayGl& f, GLenum kind, const char* source) {
  GLuint shader = f.glCreateShader(kind);
  // The null length array tells GL that the source ends at its zero byte.
  f.glShaderSource(shader, 1, &source, nullptr);
  f.glCompileShader(shader);
  return shader;
}

// The GL state the overlay changes, taken before and put back after.
struct SavedState {
  GLint framebuffer = 0, program = 0, vertex_array = 0, array_buffer = 0;
  GLint viewport[4] = {};
  GLint blend_src_rgb = 0, blend_dst_rgb = 0, blend_src_alpha = 0, blend_dst_alpha = 0;
  GLboolean blend = 0, depth = 0, cull = 0, scissor = 0;

  // Must be built before the first state change in draw, since it reads whatever is current at
  // that moment.
  explicit SavedState(const OverlayGl& f) {
    f.glGetIntegerv(kGlDrawFramebufferBinding, &framebuffer);
    f.glGetIntegerv(kGlCurrentProgram, &program);
    f.glGetIntegerv(kGlVertexArrayBinding, &vertex_array);
    f.glGetIntegerv(kGlArrayBufferBinding, &array_buffer);
    f.glGetIntegerv(kGlViewport, viewport);
    f.glGetIntegerv(kGlBlendSrcRgb, &blend_src_rgb);
    f.glGetIntegerv(kGlBlendDstRgb, &blend_dst_rgb);
    f.glGetIntegerv(kGlBlendSrcAlpha, &blend_src_alpha);
    f.glGetIntegerv(kGlBlendDstAlpha, &blend_dst_alpha);
    blend = f.glIsEnabled(kGlBlend);
    depth = f.glIsEnabled(kGlDepthTest);
    cull = f.glIsEnabled(kGlCullFace);
    scissor = f.glIsEnabled(kGlScissorTest);
  }

  // The array buffer binding is not part of a vertex array's state, so both are put back by calls
  // of their own. Only the draw framebuffer is restored because draw leaves the read binding
  // alone.
  void restore(const OverlayGl& f) const {
    auto set = [&](GLenum cap, GLboolean on) { on ? f.glEnable(cap) : f.glDisable(cap); };
    set(kGlBlend, blend);
    set(kGlDepthTest, depth);
    set(kGlCullFace, cull);
    set(kGlScissorTest, scissor);
    f.glBlendFuncSeparate(GLenum(blend_src_rgb), GLenum(blend_dst_rgb), GLenum(blend_src_alpha),
                          GLenum(blend_dst_alpha));
    f.glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    f.glBindBuffer(kGlArrayBuffer, GLuint(array_buffer));
    f.glBindVertexArray(GLuint(vertex_array));
    f.glUseProgram(GLuint(program));
    f.glBindFramebuffer(kGlDrawFramebuffer, GLuint(framebuffer));
  }
};

void add_rectangle(std::vector<Vertex>& out, float x0, float y0, float x1, float y1,
                   const uint8_t rgba[4]) {
  // Two triangles that share the diagonal from (x0, y0) to (x1, y1). The corners are written out
  // six times because the drawing uses no index buffer.
  const float corners[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}};
  for (const auto& c : corners) {
    Vertex v{c[0], c[1], {}};
    std::memcpy(v.rgba, rgba, 4);
    out.push_back(v);
  }
}

// The font's width of a part of a line, in unscaled pixels.
float part_width(const std::string& part) {
  std::string text = part;  // the library takes a mutable string
  return float(stb_easy_font_width(text.data()));
}

// Where a line's tab-separated parts start, in unscaled pixels; the last
// entry is where the line ends.
std::vector<float> part_starts(const std::vector<std::string>& parts) {
  // The result has one entry more than there are parts: entry i is where part i starts, and the
  // last is the line's width.
  std::vector<float> starts{0.0f};
  for (size_t i = 0; i < parts.size(); ++i) {
    float end = starts.back() + part_width(parts[i]);
    // Adding one after the floor makes a tab move on even from an exact stop: a part ending at 30
    // sends the next to 66, one ending at 66 sends it to 132. The last part has no tab after it,
    // so its end stays unrounded.
    if (i + 1 < parts.size()) end = (std::floor(end / kTabStop) + 1.0f) * kTabStop;
    starts.push_back(end);
  }
  return starts;
}

std::vector<std::string> parts_of(const std::string& line) {
  // Starting with one empty part keeps back() valid and the result non-empty, even for an empty
  // line. Two tabs in a row give an empty part between them, which still takes up a column.
  std::vector<std::string> parts{""};
  for (char c : line) c == '\t' ? parts.push_back("") : parts.back().push_back(c);
  return parts;
}

float line_width(const std::string& line) { return part_starts(parts_of(line)).back(); }

// One line's quads from stb_easy_font, at pixel scale `scale`, as triangles;
// a tab moves on to the next column.
void add_text(std::vector<Vertex>& out, float x, float y, float scale, const std::string& line,
              const uint8_t rgba[4]) {
  std::vector<std::string> parts = parts_of(line);
  std::vector<float> starts = part_starts(parts);
  // Room for 16 quads of four vertices per character of the whole line, used again for each part.
  // The extra four keep the buffer from being empty when the line is.
  std::vector<FontVertex> quads(line.size() * 64 + 4);
  for (size_t p = 0; p < parts.size(); ++p) {
    std::string text = parts[p];
    // The library gets the part's start in unscaled pixels, and the scale is applied to the
    // finished vertices below, so glyphs and tab stops grow together. With x = 8 and scale 2, a
    // part starting at 66 lands at 8 + 132 = 140. The result counts quads, not vertices.
    int count = stb_easy_font_print(starts[p], 0.0f, text.data(), const_cast<uint8_t*>(rgba),
                                    quads.data(), int(quads.size() * sizeof(FontVertex)));
    for (int q = 0; q < count; ++q) {
      const FontVertex* v = &quads[size_t(q) * 4];
      // The four corners run around the quad, so these indices split it along the diagonal from
      // corner 0 to corner 2.
      for (int i : {0, 1, 2, 0, 2, 3})
        out.push_back({x + v[i].x * scale, y + v[i].y * scale,
                       {v[i].rgba[0], v[i].rgba[1], v[i].rgba[2], v[i].rgba[3]}});
    }
  }
}

}  // namespace

struct TextOverlay::Gl {
  GLuint program = 0;
  // GL ignores a uniform set at location -1, so this start value is harmless until the program is
  // linked.
  GLint screen = -1;
  GLuint vertex_array = 0;
  GLuint buffer = 0;
};

TextOverlay::TextOverlay() : gl_(std::make_unique<Gl>()) {
  const OverlayGl& f = overlay_gl();
  GLuint vertex = compile(f, kGlVertexShader, kVertexSource);
  GLuint fragment = compile(f, kGlFragmentShader, kFragmentSource);
  gl_->program = f.glCreateProgram();
  f.glAttachShader(gl_->program, vertex);
  f.glAttachShader(gl_->program, fragment);
  f.glLinkProgram(gl_->program);
  // The shaders are attached to the program, so GL only marks them here and frees them when the
  // program is deleted.
  f.glDeleteShader(vertex);
  f.glDeleteShader(fragment);
  gl_->screen = f.glGetUniformLocation(gl_->program, "screen");
  // The constructor binds only a vertex array and an array buffer, so these two are saved by hand
  // instead of through SavedState.
  GLint saved_vertex_array = 0, saved_buffer = 0;
  f.glGetIntegerv(kGlVertexArrayBinding, &saved_vertex_array);
  f.glGetIntegerv(kGlArrayBufferBinding, &saved_buffer);
  f.glGenVertexArrays(1, &gl_->vertex_array);
  f.glGenBuffers(1, &gl_->buffer);
  f.glBindVertexArray(gl_->vertex_array);
  f.glBindBuffer(kGlArrayBuffer, gl_->buffer);
  // The attribute calls record the buffer bound at this moment in the bound vertex array, so both
  // binds must come first. Restoring the old array buffer afterwards does not undo that.
  f.glVertexAttribPointer(0, 2, kGlFloat, 0, sizeof(Vertex), nullptr);
  // The fourth argument normalizes the bytes to 0..1 for the shader: an alpha of 200 arrives as
  // about 0.78.
  f.glVertexAttribPointer(1, 4, kGlUnsignedByte, 1, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, rgba)));
  f.glEnableVertexAttribArray(0);
  f.glEnableVertexAttribArray(1);
  f.glBindBuffer(kGlArrayBuffer, GLuint(saved_buffer));
  f.glBindVertexArray(GLuint(saved_vertex_array));
}

// Deleting needs the context that made these objects to be current still, so the overlay must go
// before its window does.
TextOverlay::~TextOverlay() {
  const OverlayGl& f = overlay_gl();
  f.glDeleteBuffers(1, &gl_->buffer);
  f.glDeleteVertexArrays(1, &gl_->vertex_array);
  f.glDeleteProgram(gl_->program);
}

void TextOverlay::draw(int width, int height, const std::vector<OverlayBox>& boxes) {
  // Returns before any GL call, so a frame without boxes or a window without area costs no state
  // changes.
  if (boxes.empty() || width <= 0 || height <= 0) return;
  const int scale = scale_of(height);
  const float margin = float(kMargin * scale), line_height = float(kLineHeight * scale);
  std::vector<Vertex> vertices;
  for (const OverlayBox& box : boxes) {
    std::vector<std::string> lines = wrap_lines(box.lines, overlay_columns(width, height));
    // Below, the picture stays in sight: the first lines that fit, at least one.
    if (box.place == OverlayBox::Place::Bottom) {
      // At height 600 the scale is 2, the margin 8 and the line height 22, so (240 - 16) / 22
      // gives 10 lines. In a very low window the result can be zero or less, which the next line
      // raises to one.
      int fit = int((float(height) * kBottomShare / 100.0f - 2 * margin) / line_height);
      lines.resize(std::min(lines.size(), size_t(std::max(fit, 1))));
    }
    if (lines.empty()) continue;
    float box_height = 2 * margin + line_height * float(lines.size());
    float top = box.place == OverlayBox::Place::Bottom ? float(height) - box_height : 0.0f;
    float box_width = float(width);
    // This box is only as wide as its longest line plus the margins, cut to the window; a bottom
    // box keeps the full width.
    if (box.place == OverlayBox::Place::TopLeft) {
      float longest = 0.0f;
      for (const std::string& l : lines) longest = std::max(longest, line_width(l));
      box_width = std::min(float(width), 2 * margin + longest * float(scale));
    }
    // The background goes in before its text: with no depth test the triangles blend in the order
    // they are added, so later boxes also cover earlier ones.
    add_rectangle(vertices, 0.0f, top, box_width, top + box_height, box.background);
    for (size_t i = 0; i < lines.size(); ++i)
      add_text(vertices, margin, top + margin + line_height * float(i) + float(scale), float(scale),
               lines[i], box.text);
  }
  const OverlayGl& f = overlay_gl();
  // All vertices are ready by now; from here to restore there is no early return, which would
  // leave the overlay's state behind.
  SavedState saved(f);
  f.glBindFramebuffer(kGlDrawFramebuffer, 0);
  f.glViewport(0, 0, width, height);
  f.glDisable(kGlDepthTest);
  f.glDisable(kGlCullFace);
  f.glDisable(kGlScissorTest);
  f.glEnable(kGlBlend);
  f.glBlendFuncSeparate(kGlSrcAlpha, kGlOneMinusSrcAlpha, kGlSrcAlpha, kGlOneMinusSrcAlpha);
  f.glUseProgram(gl_->program);
  f.glUniform2f(gl_->screen, float(width), float(height));
  f.glBindVertexArray(gl_->vertex_array);
  f.glBindBuffer(kGlArrayBuffer, gl_->buffer);
  // Gives the same buffer object new storage for each draw, so the attributes recorded in the
  // vertex array still point at it.
  f.glBufferData(kGlArrayBuffer, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(),
                 kGlStreamDraw);
  f.glDrawArrays(kGlTriangles, 0, GLsizei(vertices.size()));
  saved.restore(f);
}

RgbImage read_window_pixels(int width, int height) {
  const OverlayGl& f = overlay_gl();
  GLint framebuffer = 0, read_buffer = 0, alignment = 0;
  f.glGetIntegerv(kGlReadFramebufferBinding, &framebuffer);
  f.glGetIntegerv(kGlReadBuffer, &read_buffer);
  f.glGetIntegerv(kGlPackAlignment, &alignment);
  f.glBindFramebuffer(kGlReadFramebuffer, 0);
  // GL keeps the read buffer per framebuffer, so this must follow the bind. The back buffer holds
  // the frame that has not been swapped yet.
  f.glReadBuffer(kGlBack);
  // Rows must be packed without padding to fit the buffer below: at width 101 a row is 303 bytes,
  // which an alignment of 4 would stretch to 304 and so write past the end.
  f.glPixelStorei(kGlPackAlignment, 1);
  RgbImage image;
  image.width = width;
  image.height = height;
  std::vector<uint8_t> rows(size_t(width) * size_t(height) * 3);
  f.glReadPixels(0, 0, width, height, kGlRgb, kGlUnsignedByte, rows.data());
  f.glPixelStorei(kGlPackAlignment, alignment);
  f.glBindFramebuffer(kGlReadFramebuffer, GLuint(framebuffer));
  if (framebuffer != 0) f.glReadBuffer(GLenum(read_buffer));
  // GL's rows run bottom up; a PNG's top down.
  image.pixels.resize(rows.size());
  const size_t stride = size_t(width) * 3;
  for (int y = 0; y < height; ++y)
    std::memcpy(&image.pixels[size_t(y) * stride], &rows[size_t(height - 1 - y) * stride], stride);
  return image;
}

int overlay_columns(int width, int height) {
  // The width is brought to unscaled pixels before the margins and glyph width are applied: 800 x
  // 600 gives (400 - 8) / 6 = 65 columns.
  int columns = (width / scale_of(height) - 2 * kMargin) / kCharWidth;
  // The floor of 8 also covers windows so narrow that the division gives zero or less; text may
  // then run past the right edge.
  return std::max(columns, 8);
}

std::vector<std::string> wrap_lines(const std::vector<std::string>& lines, int columns) {
  std::vector<std::string> out;
  // A cut of zero would never move the loop below forward, so at least one character goes on each
  // line.
  const size_t cut = size_t(std::max(columns, 1));
  for (const std::string& line : lines) {
    std::string clean = line;
    // The casts matter where char is signed, since bytes from 0x80 up would compare as negative.
    // The test is per byte, so a UTF-8 character of two bytes becomes two question marks.
    for (char& c : clean)
      if (c != '\t' && (uint8_t(c) < 0x20 || uint8_t(c) >= 0x7F)) c = '?';
    // The cutting loop yields nothing for an empty line, so it is added here to keep blank lines
    // in the box. A line of 150 characters at 65 columns becomes 65, 65 and 20.
    if (clean.empty()) out.push_back("");
    for (size_t at = 0; at < clean.size(); at += cut) out.push_back(clean.substr(at, cut));
  }
  return out;
}

}  // namespace qz::preview
