// Every limit on what outside input may make the system spend: memory, time,
// stack and disk. Each is checked before the work or the allocation it
// bounds, and exceeding one is a fatal stop with a message that names it.
// The embedded project stays far inside all of them.
#pragma once

#include <cstdint>

namespace qz {

// A file read as input (a blob, a project source, a file it names): a
// regular file of at most this size. Devices and FIFOs are refused before
// they are opened. The embedded blob is 37 KB.
constexpr uint64_t kMaxInputFileBytes = 64ull << 20;

// The baked sync table, cells and column flags. The embedded timeline needs
// 3,961 rows x 39 columns of 8 bytes, 1.2 MB.
constexpr uint64_t kMaxSyncTableBytes = 256ull << 20;

// Subroutine calls nested inside each other. Each level costs the compiled
// code 16 bytes of stack; 1,024 levels stay well inside the smallest thread
// stack. The embedded program nests 5 levels, the entry block included.
constexpr uint32_t kMaxCallDepth = 1024;

// Values on the shared expression stack. Every expression of the embedded
// project pushes one value that its op pops; a project whose expressions
// leave values behind stops here instead of growing without bound.
constexpr uint64_t kMaxExprStackValues = 1u << 16;

// PNG decoding: one chunk other than image data, and the number of such
// chunks, checked before the decoder sees the bytes (a decoder allocates a
// chunk's announced length); then the decoded image's sides and bytes. The
// embedded image is 64 x 64 in 4 chunks.
constexpr uint32_t kMaxPngChunkBytes = 1u << 20;
constexpr uint32_t kMaxPngChunks = 1000;
constexpr uint32_t kMaxImageSide = 16384;
constexpr uint64_t kMaxImageBytes = 256ull << 20;

// GL storage the ops create together, texture pixels and framebuffer
// attachments, charged before each is created. The embedded project needs
// 14.6 MB.
constexpr uint64_t kMaxGlBytes = 256ull << 20;

// The tools' off-screen screen, checked before its context is made: the
// pixels a read-back of it holds (8192 x 8192; the read-back goes in bands
// of rows). One shader source, checked when the program is built: the
// embedded project's largest is 29,305 bytes.
constexpr uint64_t kMaxScreenPixels = 8192ull * 8192ull;
constexpr uint64_t kMaxShaderSourceBytes = 1u << 20;

// Wall-clock time the tools give the driver for the set-up (compiling and
// linking the shaders) and the first frame; a shader that takes longer
// stops the command. The embedded show needs about 2 s at 1920 x 1080 on a
// software renderer.
constexpr double kMaxSetUpSeconds = 20.0;

// What one command of the tool may write from its command line: the frames
// of a capture (an hour at 60 fps), the sound of a capture or of `audio`
// (an hour of float stereo at 44100 Hz, 1.27 GB; a WAV file's 32-bit sizes
// would hold 3.4 hours), and the show times it takes (a hundred hours, far
// past any timeline; later ones are refused before they are converted to a
// sample). The show's own capture is 1,981 frames and 33 s of sound.
constexpr uint64_t kMaxCaptureFrames = 216'000;
constexpr double kMaxSoundSeconds = 3'600.0;
constexpr double kMaxCommandSeconds = 360'000.0;

// Nesting of brackets in an expression of a project source.
constexpr uint32_t kMaxSourceNesting = 256;

// Indentation levels that unpack writes; deeper frames stay at this level,
// so the source grows linearly with the ops.
constexpr uint32_t kMaxSourceIndent = 16;

}  // namespace qz
