/* The packed show's start-up: linked without the C runtime, it unpacks the
   show's image from its last section and does what Windows' loader would
   have done for it, then enters it. Every failure is one line on standard
   error and exit status 1. */
#include <windows.h>

#include "tools/exepack/packed_image.h"

/* The messages live in the code section: a read-only data section of its
   own would cost a file alignment unit (512 bytes) of the exe. They are
   packed byte to byte, without the padding that would align each array. */
#define IN_CODE __attribute__((section(".text.messages"), aligned(1)))
static const char kCorrupt[] IN_CODE = "the packed image is corrupt";
static const char kNoMemory[] IN_CODE = "memory allocation of the unpacked image failed";
static const char kNoRelocations[] IN_CODE = "the image's address is taken and it has no relocations";
static const char kNoLibrary[] IN_CODE = "cannot load ";
static const char kNoFunction[] IN_CODE = "cannot find a function of ";
static const char kLineEnd[] IN_CODE = "\n";

/* The linker's name for the start of this (the stub's) image. */
extern BYTE __ImageBase[];

static void write_stderr(const char* text) {
  DWORD length = 0, written;
  while (text[length]) length++;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, length, &written, NULL);
}

static __declspec(noreturn) void stop(const char* message, const char* name) {
  write_stderr(message);
  if (name) write_stderr(name);
  write_stderr(kLineEnd);
  ExitProcess(1);
}

static const IMAGE_NT_HEADERS64* nt_headers(const void* image) {
  return (const IMAGE_NT_HEADERS64*)((const BYTE*)image + ((const IMAGE_DOS_HEADER*)image)->e_lfanew);
}

/* The payload is the stub's last section, which the packer appended. */
static const PackedHeader* find_payload(size_t* size) {
  const IMAGE_NT_HEADERS64* nt = nt_headers(__ImageBase);
  const IMAGE_SECTION_HEADER* last = IMAGE_FIRST_SECTION(nt) + nt->FileHeader.NumberOfSections - 1;
  *size = last->Misc.VirtualSize;
  return (const PackedHeader*)(__ImageBase + last->VirtualAddress);
}

/* The linked address if it is free, else anywhere (the relocations move it). */
static BYTE* allocate_image(const PackedHeader* header) {
  const DWORD kind = MEM_RESERVE | MEM_COMMIT;
  BYTE* image = VirtualAlloc((void*)header->image_base, header->image_size, kind,
                             PAGE_EXECUTE_READWRITE);
  if (!image) image = VirtualAlloc(NULL, header->image_size, kind, PAGE_EXECUTE_READWRITE);
  if (!image) stop(kNoMemory, NULL);
  return image;
}

static void decode(const PackedHeader* header, size_t probs, BYTE* image) {
  uint16_t* scratch;
  scratch = VirtualAlloc(NULL, probs * sizeof *scratch, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!scratch) stop(kNoMemory, NULL);
  if (!qz_unpack_image(header, image, scratch)) stop(kCorrupt, NULL);
  VirtualFree(scratch, 0, MEM_RELEASE);
}

static void relocate(const PackedHeader* header, BYTE* image) {
  IMAGE_NT_HEADERS64* nt = (IMAGE_NT_HEADERS64*)nt_headers(image);
  if ((ULONG_PTR)image == header->image_base) return;
  if (!header->relocs) stop(kNoRelocations, NULL);
  qz_relocate_image(header, image, (ULONG_PTR)image);
  nt->OptionalHeader.ImageBase = (ULONG_PTR)image;
}

static void resolve_imports(const PackedHeader* header, BYTE* image) {
  const IMAGE_IMPORT_DESCRIPTOR* library = (const IMAGE_IMPORT_DESCRIPTOR*)(image + header->imports);
  if (!header->imports) return;
  for (; library->Name; library++) {
    const char* name = (const char*)image + library->Name;
    HMODULE module = LoadLibraryA(name);
    ULONGLONG* slot = (ULONGLONG*)(image + library->FirstThunk);
    const ULONGLONG* wanted = (const ULONGLONG*)(image + (library->OriginalFirstThunk
                                                              ? library->OriginalFirstThunk
                                                              : library->FirstThunk));
    if (!module) stop(kNoLibrary, name);
    for (; *wanted; wanted++, slot++) {
      const char* function = IMAGE_SNAP_BY_ORDINAL64(*wanted)
                                 ? (const char*)(ULONG_PTR)IMAGE_ORDINAL64(*wanted)
                                 : (const char*)image + (DWORD)*wanted + 2;
      FARPROC address = GetProcAddress(module, function);
      if (!address) stop(kNoFunction, name);
      *slot = (ULONGLONG)(ULONG_PTR)address;
    }
  }
}

/* Each section gets the access its header asks for, as the loader gives it:
   write only where the image writes, execute only its code. (The headers
   stay writable: with them read-only, a C++ exception in a packed program
   never got to its handler under Wine.) */
static void protect_sections(BYTE* image) {
  const IMAGE_NT_HEADERS64* nt = nt_headers(image);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  WORD i;
  DWORD old;
  for (i = 0; i < nt->FileHeader.NumberOfSections; i++, section++) {
    DWORD flags = section->Characteristics;
    /* PAGE_READONLY 0x02 and PAGE_READWRITE 0x04 have executable forms
       sixteen times as large (0x20, 0x40). */
    DWORD access = flags & IMAGE_SCN_MEM_WRITE ? PAGE_READWRITE : PAGE_READONLY;
    if (flags & IMAGE_SCN_MEM_EXECUTE) access <<= 4;
    if (section->Misc.VirtualSize)
      VirtualProtect(image + section->VirtualAddress, section->Misc.VirtualSize, access, &old);
  }
}

/* The C runtime's start-up expects its TLS callbacks to have run (they set
   up its thread-exit bookkeeping) before the entry point. */
static void run_tls_callbacks(const PackedHeader* header, BYTE* image) {
  const IMAGE_TLS_DIRECTORY64* tls = (const IMAGE_TLS_DIRECTORY64*)(image + header->tls);
  const PIMAGE_TLS_CALLBACK* callback;
  if (!header->tls || !tls->AddressOfCallBacks) return;
  for (callback = (const PIMAGE_TLS_CALLBACK*)(ULONG_PTR)tls->AddressOfCallBacks; *callback;
       callback++)
    (*callback)(image, DLL_PROCESS_ATTACH, NULL);
}

/* The entry point, which the linker names (-e): the only function seen from
   outside the whole program. */
__attribute__((externally_visible)) void qz_stub_start(void) {
  size_t payload_size;
  const PackedHeader* header = find_payload(&payload_size);
  BYTE* image;
  size_t probs;
  /* The sizes are checked before anything is allocated for them. */
  if (!(probs = qz_packed_prob_count(header, payload_size))) stop(kCorrupt, NULL);
  image = allocate_image(header);
  decode(header, probs, image);
  relocate(header, image);
  resolve_imports(header, image);
  protect_sections(image);
  /* Unwind data lets Windows walk the stack through the image's frames. */
  if (header->pdata)
    RtlAddFunctionTable((PRUNTIME_FUNCTION)(image + header->pdata),
                        header->pdata_size / sizeof(RUNTIME_FUNCTION), (ULONG_PTR)image);
  run_tls_callbacks(header, image);
  /* The last call is compiled as a jump: the image's entry point then runs
     on the stack Windows gave the stub, returning (if ever) to Windows, and
     a stack walk goes from the image's frames straight to the system's. */
  ((void (*)(void))(image + header->entry))();
}
