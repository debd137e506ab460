/* The blob section after everything else of a Windows program, relocations
   included, so that export can replace it by rewriting the end of the file
   and the image's size. Added to the linker's default script. */
SECTIONS
{
  .qzblob BLOCK(__section_alignment__) : { KEEP(*(.qzblob)) }
}
INSERT AFTER .reloc;
