// The preview's held picture and the framebuffers a new build inherits.
#include "tools/preview/preview_hold.h"

#include <array>
#include <chrono>
#include <thread>
#include <optional>

#include "funcs/gl_types.h"
#include "funcs/resource_storage.h"

namespace qz::preview {
namespace {

// The attachment formats of the last framebuffer op of each slot, as the
// build's storage holds the last op's kind.
std::array<std::optional<std::array<uint32_t, 4>>, kResourceCount> slot_formats(const OpVm& vm) {
  // A slot without a framebuffer op stays empty. With two such ops on one slot the later
  // overwrites the earlier, so the order of the project's ops matters.
  std::array<std::optional<std::array<uint32_t, 4>>, kResourceCount> formats;
  for (const OpRecord& op : vm.context.project.ops)
    if (OpKind(op.kind) == OpKind::Framebuffer && op.index < kResourceCount)
      formats[op.index] = op.formats;
  return formats;
}

}  // namespace

// Looked up through the window's context once: these are the preview's own
// objects, outside the GL table (whose creating entries record the build's).
struct HeldPicture::Calls {
  void(QZ_GL_APIENTRY* gen_framebuffers)(GLsizei, GLuint*) = nullptr;
  void(QZ_GL_APIENTRY* delete_framebuffers)(GLsizei, const GLuint*) = nullptr;
  void(QZ_GL_APIENTRY* bind_framebuffer)(GLenum, GLuint) = nullptr;
  void(QZ_GL_APIENTRY* gen_renderbuffers)(GLsizei, GLuint*) = nullptr;
  void(QZ_GL_APIENTRY* delete_renderbuffers)(GLsizei, const GLuint*) = nullptr;
  void(QZ_GL_APIENTRY* bind_renderbuffer)(GLenum, GLuint) = nullptr;
  void(QZ_GL_APIENTRY* renderbuffer_storage)(GLenum, GLenum, GLsizei, GLsizei) = nullptr;
  void(QZ_GL_APIENTRY* framebuffer_renderbuffer)(GLenum, GLenum, GLenum, GLuint) = nullptr;
  void(QZ_GL_APIENTRY* blit)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield,
                             GLenum) = nullptr;
  void(QZ_GL_APIENTRY* read_buffer)(GLenum) = nullptr;

  // All or nothing: keep uses nearly the whole set, so one missing function turns the held picture
  // off instead of failing halfway.
  bool complete() const {
    return gen_framebuffers && delete_framebuffers && bind_framebuffer && gen_renderbuffers &&
           delete_renderbuffers && bind_renderbuffer && renderbuffer_storage &&
           framebuffer_renderbuffer && blit && read_buffer;
  }
};

namespace {

template <class F>
void look_up(F& slot, GlResolver resolver, std::string_view name) {
  // A name the resolver answers with null leaves the slot null, which the users of these tables
  // test before calling.
  slot = reinterpret_cast<F>(resolver(name));
}

}  // namespace

HeldPicture::HeldPicture(GlResolver resolver) : calls_(new Calls) {
  look_up(calls_->gen_framebuffers, resolver, "glGenFramebuffers");
  look_up(calls_->delete_framebuffers, resolver, "glDeleteFramebuffers");
  look_up(calls_->bind_framebuffer, resolver, "glBindFramebuffer");
  look_up(calls_->gen_renderbuffers, resolver, "glGenRenderbuffers");
  look_up(calls_->delete_renderbuffers, resolver, "glDeleteRenderbuffers");
  look_up(calls_->bind_renderbuffer, resolver, "glBindRenderbuffer");
  look_up(calls_->renderbuffer_storage, resolver, "glRenderbufferStorage");
  look_up(calls_->framebuffer_renderbuffer, resolver, "glFramebufferRenderbuffer");
  look_up(calls_->blit, resolver, "glBlitFramebuffer");
  look_up(calls_->read_buffer, resolver, "glReadBuffer");
}

HeldPicture::~HeldPicture() {
  // Names are made only in keep, after the same test, so an incomplete table means there is
  // nothing to delete.
  if (calls_->complete()) {
    if (framebuffer_ != 0) calls_->delete_framebuffers(1, &framebuffer_);
    if (colour_ != 0) calls_->delete_renderbuffers(1, &colour_);
  }
  delete calls_;
}

void HeldPicture::keep(int width, int height) {
  // Cleared first, so that an early return leaves show with nothing to draw rather than an older
  // frame.
  kept_ = false;
  if (!calls_->complete() || width <= 0 || height <= 0) return;
  Calls& f = *calls_;
  if (framebuffer_ == 0) {
    f.gen_framebuffers(1, &framebuffer_);
    f.gen_renderbuffers(1, &colour_);
  }
  // The stored size starts at 0 x 0, so the first call always allocates. Later calls allocate
  // again only when the window's size changes, and reuse the same two names.
  if (width != width_ || height != height_) {
    f.bind_renderbuffer(kGlRenderbuffer, colour_);
    f.renderbuffer_storage(kGlRenderbuffer, kGlRgba8, width, height);
    f.bind_framebuffer(kGlFramebuffer, framebuffer_);
    f.framebuffer_renderbuffer(kGlFramebuffer, kGlColorAttachment0, kGlRenderbuffer, colour_);
    width_ = width;
    height_ = height;
  }
  f.bind_framebuffer(kGlReadFramebuffer, 0);
  // The read buffer is state of the bound framebuffer, so this must follow the bind of 0. The
  // frame just drawn is still in the back buffer, before the swap.
  f.read_buffer(kGlBack);
  f.bind_framebuffer(kGlDrawFramebuffer, framebuffer_);
  f.blit(0, 0, width, height, 0, 0, width, height, kGlColorBufferBit, kGlNearest);
  // Binds the window for both reading and drawing, so later drawing does not land in the kept
  // picture.
  f.bind_framebuffer(kGlFramebuffer, 0);
  kept_ = true;
}

bool HeldPicture::show(int width, int height) {
  // A picture kept at 1280 x 720 is refused for a 1920 x 1080 window. A kept picture also implies
  // a complete table, so the calls below need no test.
  if (!kept_ || width != width_ || height != height_) return false;
  Calls& f = *calls_;
  f.bind_framebuffer(kGlReadFramebuffer, framebuffer_);
  f.bind_framebuffer(kGlDrawFramebuffer, 0);
  f.blit(0, 0, width, height, 0, 0, width, height, kGlColorBufferBit, kGlNearest);
  f.bind_framebuffer(kGlFramebuffer, 0);
  return true;
}

struct FrameFence::Calls {
  void*(QZ_GL_APIENTRY* fence)(GLenum, GLbitfield) = nullptr;
  GLenum(QZ_GL_APIENTRY* client_wait)(void*, GLbitfield, uint64_t) = nullptr;
  void(QZ_GL_APIENTRY* delete_sync)(void*) = nullptr;
  void(QZ_GL_APIENTRY* flush)() = nullptr;
};

FrameFence::FrameFence(GlResolver resolver) : calls_(new Calls) {
  look_up(calls_->fence, resolver, "glFenceSync");
  look_up(calls_->client_wait, resolver, "glClientWaitSync");
  look_up(calls_->delete_sync, resolver, "glDeleteSync");
  look_up(calls_->flush, resolver, "glFlush");
}

FrameFence::~FrameFence() {
  // A mark exists only if place found every function, so delete_sync is not null here.
  if (sync_ != nullptr) calls_->delete_sync(sync_);
  delete calls_;
}

void FrameFence::place() {
  // Without fences no mark is set, and wait then reports the work as done at once.
  if (!calls_->fence || !calls_->client_wait || !calls_->delete_sync || !calls_->flush) return;
  // Only the newest mark is held; one not yet waited for is dropped here so that it does not leak.
  if (sync_ != nullptr) calls_->delete_sync(sync_);
  sync_ = calls_->fence(kGlSyncGpuCommandsComplete, 0);
  // wait polls without the flush flag, so an unflushed fence might never reach the driver and
  // never signal.
  calls_->flush();
}

bool FrameFence::wait(int ms) {
  if (sync_ == nullptr) return true;
  // Asked without a timeout, a millisecond apart: a driver may wait on a
  // fence for ever whatever the timeout asked (llvmpipe does).
  GLenum status = calls_->client_wait(sync_, 0, 0);
  // Counts sleeps, not measured time. With ms = 3 the fence is asked four times with three sleeps
  // between; with ms = 0 it is asked once. On a timeout the mark stays, so the next call goes on
  // waiting for the same work.
  for (int waited = 0; status == kGlTimeoutExpired; ++waited) {
    if (waited >= ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    status = calls_->client_wait(sync_, 0, 0);
  }
  // Done, or a failed wait that no further wait would mend.
  calls_->delete_sync(sync_);
  // Later calls return true at once until place sets a new mark.
  sync_ = nullptr;
  return true;
}

int carry_framebuffers(const OpVm& from, OpVm& to, GlResolver resolver) {
  using CopyImage = void(QZ_GL_APIENTRY*)(GLuint, GLenum, GLint, GLint, GLint, GLint, GLuint,
                                          GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei,
                                          GLsizei);
  auto copy = reinterpret_cast<CopyImage>(resolver("glCopyImageSubData"));
  // Without the copy function or either build's resources nothing is carried, and the new build
  // keeps its own initial contents.
  if (copy == nullptr || !from.context.resources || !to.context.resources) return 0;
  auto old_formats = slot_formats(from);
  auto new_formats = slot_formats(to);
  int carried = 0;
  for (uint16_t slot = 0; slot < kResourceCount; ++slot) {
    const Resource& a = *from.context.resources->entry(slot);
    const Resource& b = *to.context.resources->entry(slot);
    if (a.kind != ResourceKind::Framebuffer || b.kind != ResourceKind::Framebuffer) continue;
    const FramebufferData& x = a.framebuffer;
    const FramebufferData& y = b.framebuffer;
    // Two empty optionals compare equal, so the presence of the old formats is tested on its own.
    // All four format entries must match, even those beyond the attachment count.
    if (x.count != y.count || x.width != y.width || x.height != y.height || x.width == 0 ||
        x.height == 0 || !old_formats[slot] || old_formats[slot] != new_formats[slot])
      continue;
    // Format code 3 makes a texture without storage: nothing to copy.
    bool storage = true;
    // One attachment of that code skips the whole slot. The formats are already known to be equal,
    // so looking at the new build's is enough.
    for (uint8_t i = 0; i < x.count && i < 4; ++i) storage = storage && (*new_formats[slot])[i] != 3;
    if (!storage) continue;
    for (uint8_t i = 0; i < x.count && i < 4; ++i) {
      if (x.textures[i] == 0 || y.textures[i] == 0) continue;
      // Copies level 0 directly from texture to texture, without binding anything, so the GL state
      // that either build relies on is unchanged.
      copy(x.textures[i], kGlTexture2D, 0, 0, 0, 0, y.textures[i], kGlTexture2D, 0, 0, 0, 0,
           x.width, x.height, 1);
    }
    // Counts slots, not textures: a framebuffer with three attachments adds one.
    ++carried;
  }
  return carried;
}

}  // namespace qz::preview
