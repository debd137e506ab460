/* The blob section after everything else of a Linux program, alone in its
   own loadable segment, so that export can replace it by rewriting the end
   of the file. Added to the linker's default script. */
SECTIONS
{
  .qzblob ALIGN(CONSTANT(MAXPAGESIZE)) : { KEEP(*(.qzblob)) }
}
INSERT AFTER .bss;
