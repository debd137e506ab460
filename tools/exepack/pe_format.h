/* The facts of the PE32+ format and of the packed payload that the parser,
   the packer, the stub's C and the tests share: the header offsets they
   read and write, the largest image they take, the relocation types the
   stub applies and the LZMA properties byte. Plain C, for the stub. */
#pragma once

/* The DOS header: 64 bytes, the NT headers' file offset at byte 60. */
#define QZ_PE_DOS_HEADER_SIZE 64u
#define QZ_PE_NT_OFFSET 60u

/* The NT headers: "PE\0\0", then the file header, then the optional header. */
#define QZ_PE_MACHINE 4u          /* 16 bits */
#define QZ_PE_SECTION_COUNT 6u    /* 16 bits */
#define QZ_PE_OPTIONAL_SIZE 20u   /* 16 bits: bytes of the optional header */
#define QZ_PE_OPTIONAL 24u        /* the optional header's start */
#define QZ_PE_MACHINE_X64 0x8664u
#define QZ_PE_MAGIC_PE32PLUS 0x20Bu

/* Fields of the PE32+ optional header, from its start. */
#define QZ_OPT_INITIALISED_DATA 8u   /* SizeOfInitializedData */
#define QZ_OPT_ENTRY 16u             /* AddressOfEntryPoint */
#define QZ_OPT_IMAGE_BASE 24u        /* 64 bits */
#define QZ_OPT_SECTION_ALIGNMENT 32u
#define QZ_OPT_FILE_ALIGNMENT 36u
#define QZ_OPT_SUBSYSTEM_VERSION 48u /* major and minor, 16 bits each */
#define QZ_OPT_IMAGE_SIZE 56u        /* SizeOfImage */
#define QZ_OPT_HEADERS_SIZE 60u      /* SizeOfHeaders */
#define QZ_OPT_CHECKSUM 64u
#define QZ_OPT_SUBSYSTEM 68u         /* 16 bits */
#define QZ_OPT_STACK_AND_HEAP 72u    /* stack reserve and commit, heap reserve and commit */
#define QZ_OPT_STACK_AND_HEAP_SIZE 32u
#define QZ_OPT_DIRECTORY_COUNT 108u  /* NumberOfRvaAndSizes */
#define QZ_OPT_DIRECTORIES 112u      /* RVA and size pairs, 8 bytes each */

/* A section header: 40 bytes in the table after the optional header. */
#define QZ_SECTION_HEADER_SIZE 40u
#define QZ_SECTION_VIRTUAL_SIZE 8u
#define QZ_SECTION_RVA 12u
#define QZ_SECTION_RAW_SIZE 16u
#define QZ_SECTION_RAW_OFFSET 20u
#define QZ_SECTION_FLAGS 36u

/* An import descriptor: 20 bytes, the list ends at one whose name is 0. */
#define QZ_IMPORT_DESCRIPTOR_SIZE 20u
#define QZ_IMPORT_LOOKUP 0u          /* RVA of the names or ordinals wanted, 0 for none */
#define QZ_IMPORT_NAME 12u           /* RVA of the library's name */
#define QZ_IMPORT_SLOTS 16u          /* RVA of the address slots */

/* A base relocation entry: 16 bits, type in the top 4, offset in the page
   below. The stub applies 64-bit and 32-bit addresses; type 0 is padding. */
#define QZ_RELOC_TYPE(entry) ((unsigned)(entry) >> 12)
#define QZ_RELOC_OFFSET(entry) ((unsigned)(entry) & 0xFFFu)
#define QZ_RELOC_PADDING 0u
#define QZ_RELOC_HIGHLOW 3u
#define QZ_RELOC_DIR64 10u

/* An image larger than this is refused, by the packer before it reads the
   file and by the stub as corrupt before anything is allocated. */
#define QZ_PACKED_MAX_IMAGE (256u << 20)

/* The LZMA properties byte: literal context bits lc (0 to 8), literal
   position bits lp (0 to 4), position bits pb (0 to 4). */
#define QZ_LZMA_PROPS(lc, lp, pb) (((pb) * 5u + (lp)) * 9u + (lc))
#define QZ_LZMA_PROPS_LC(props) ((props) % 9u)
#define QZ_LZMA_PROPS_LP(props) ((props) / 9u % 5u)
#define QZ_LZMA_PROPS_PB(props) ((props) / 45u)
#define QZ_LZMA_PROPS_END (9u * 5u * 5u) /* the first byte that is none */
