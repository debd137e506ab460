// Every limit on what outside input may make the system spend: memory, time,
// stack and disk. Each is checked before the work or the allocation it
// bounds, and exceeding one is a fatal stop with a message that names it,
// with one exception: an image past kMaxImageSide or kMaxImageBytes (below).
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

// Steps of one run of a program, following its calls (engine/program_work.h
// says what a step is: an op, and a byte of an expression it names). Calls
// that fan out make the work of a small program grow with the number of
// paths through its calls (2^60 for a label that calls the next twice, 60
// deep), so it is counted before anything is emitted. At the limit a run
// takes some tens of milliseconds of the processor's time on calls and
// expressions (a fan of 3.7 million calls, or a 4 MiB expression, renders a
// frame in 0.1 s); what the GPU spends is bounded by the tools' time
// limits. The embedded project counts 611 steps, 1/6,864 of the limit: a
// project with thousands of passes stays inside it.
constexpr uint64_t kMaxProgramSteps = 1ull << 22;

// Values on the shared expression stack. Every expression of the embedded
// project pushes one value that its op pops; a project whose expressions
// leave values behind stops here instead of growing without bound.
constexpr uint64_t kMaxExprStackValues = 1u << 16;

// PNG decoding: one chunk other than image data, and the number of such
// chunks, checked before the decoder sees the bytes (a decoder allocates a
// chunk's announced length); both are fatal stops. Then the decoded image's
// sides and bytes: an image past them is one the decoder refuses, and a
// refusing decoder in the show says so on standard output and leaves a 0 x 0
// texture, as it does for bytes that are no PNG. Nothing is allocated for
// the refused image, so nothing is spent, and the show goes on; the GL
// budget still stops images that decode. The embedded image is 64 x 64 in 4
// chunks.
constexpr uint32_t kMaxPngChunkBytes = 1u << 20;
constexpr uint32_t kMaxPngChunks = 1000;
constexpr uint32_t kMaxImageSide = 16384;
constexpr uint64_t kMaxImageBytes = 256ull << 20;

// GL storage the ops create together, texture pixels and framebuffer
// attachments, charged before each is created. The embedded project needs
// 14.6 MB of them.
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

// Wall-clock time the tools give every later frame, its read-back included
// (a frame's GL work that the read-back does not wait for is timed with the
// next frame): a project cheap at its start and heavy later stops at the
// frame that overruns, not never. The embedded show draws a 1920 x 1080
// frame in well under a second on a software renderer.
constexpr double kMaxFrameSeconds = 20.0;

// What one command of the tool may write from its command line: the frames
// of a capture (an hour at 60 fps), the sound of a capture or of `audio`
// (an hour of float stereo at 44100 Hz, 1.27 GB; a WAV file's 32-bit sizes
// would hold 3.4 hours), and the show times it takes (a hundred hours, far
// past any timeline; later ones are refused before they are converted to a
// sample). The show's own capture is 1,981 frames and 33 s of sound.
constexpr uint64_t kMaxCaptureFrames = 216'000;
constexpr double kMaxSoundSeconds = 3'600.0;
constexpr double kMaxCommandSeconds = 360'000.0;

// The least that one GL object (a texture, framebuffer, attachment, shader,
// program, vertex array or buffer) is charged to kMaxGlBytes, whatever its
// pixels: a driver keeps memory for every name (Mesa about 1.4 KB for an
// empty texture), so objects of no pixels cannot pass the budget by the
// hundred thousand. 16 KiB lets 16,384 objects fill the budget; the embedded
// project creates 67 of them and is charged 16.6 MB in all (its programs at
// kGlProgramBytes).
constexpr uint64_t kMinGlObjectBytes = 16u << 10;

// What one shader program (two shaders and the program) is charged to
// kMaxGlBytes: what a driver keeps resident for it, not its three names
// alone. Mesa's llvmpipe, measured on a fan of 1,024 and then 2,048 programs
// of one small vertex and fragment shader, keeps 148 KiB more resident for
// each (and 630 KiB more address space). At 48 KiB a program, 5,461 of them
// passed, 861 MB resident and 5.3 GB of address space, so that a 4 GB
// address-space cap failed first without a message. 160 KiB stops the
// 1,639th program with the budget's one line, at about 240 MB resident and
// 3.7 GB of address space; the embedded project's nine programs are
// charged 1.4 MB.
constexpr uint64_t kGlProgramBytes = 160u << 10;

// Nesting of brackets in an expression of a project source.
constexpr uint32_t kMaxSourceNesting = 256;

// Files that unpack writes for asset records. Each costs the file system a
// block or more whatever its size (100,000 records of 65 bytes, a 7 MB blob,
// took 400 MB of disk and 44 s as files), so past this many the records go
// into the source itself as bytes(...), which packs back the same; the
// source then stays within kMaxInputFileBytes or unpack refuses it. The
// embedded project unpacks to 6 files.
constexpr uint32_t kMaxUnpackFiles = 4096;

// Indentation levels that unpack writes; deeper frames stay at this level,
// so the source grows linearly with the ops.
constexpr uint32_t kMaxSourceIndent = 16;

}  // namespace qz
