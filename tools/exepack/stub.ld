/* The start-up stub in one section: its import tables, its code and its
   messages together, so that they share one file alignment unit of 512
   bytes (the packer appends the payload as a section of its own). ld names
   the import table in the headers' directory only for the section called
   .idata, at its start, so the section bears that name while it is linked
   (the build renames it .text afterwards) and begins with the tables, laid
   out as in ld's own script for Windows; the code follows. */
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .idata __image_base__ + __section_alignment__ :
  {
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    /* These zeroes end the list of import descriptors. */
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    . = ALIGN(8);
    KEEP (SORT(*)(.idata$4))
    __IAT_start__ = .;
    SORT(*)(.idata$5)
    __IAT_end__ = .;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
    . = ALIGN(16);
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
    *(.rdata)
    *(SORT(.rdata$*))
  }
  /DISCARD/ :
  {
    *(.pdata*)
    *(.xdata*)
    *(.eh_frame*)
    *(.debug*)
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
  }
}
