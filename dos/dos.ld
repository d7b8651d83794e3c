/* The DOS program as a small-model MZ executable: a 32-byte header, then the code segment,
   then the data segment, each addressed from 0. DOS loads the image (code, then data) at a
   segment of its choosing: CS is that segment, and SS the data segment, which the start code
   also makes DS and ES. MINALLOC gives the data segment its whole 64 KB (BSS, arena, stack);
   the stack starts at its top. No relocations: nothing refers to a segment by number.
   The link makes an ELF file, which objcopy turns into the image: a link straight to a binary
   resolves references to an inline variable whose copy in that object was discarded as 0. */
OUTPUT_FORMAT(elf32-i386)
ENTRY(_start)
SECTIONS
{
  .header 0 : AT(0)
  {
    SHORT(0x5a4d)
    SHORT(dos_image_end % 512)
    SHORT((dos_image_end + 511) / 512)
    SHORT(0)
    SHORT(2)
    SHORT(dos_min_alloc)
    SHORT(dos_min_alloc)
    SHORT(dos_code_paragraphs)
    SHORT(0xfffe)
    SHORT(0)
    SHORT(_start)
    SHORT(0)
    SHORT(0x1c)
    SHORT(0)
    LONG(0)
  }
  .text 0 : AT(32)
  {
    *(.text.start)
    *(.text .text.*)
  }
  dos_code_paragraphs = (SIZEOF(.text) + 15) / 16;
  .data 0 : AT(32 + dos_code_paragraphs * 16)
  {
    *(.rodata .rodata.*)
    *(.data .data.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
    . = ALIGN(16);
  }
  dos_image_end = 32 + dos_code_paragraphs * 16 + SIZEOF(.data);
  .bss (NOLOAD) :
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    __bss_end = .;
  }
  dos_data_bytes = SIZEOF(.data) + SIZEOF(.bss);
  ASSERT(dos_data_bytes < 0xe000, "the data segment leaves less than 8 KB of stack")
  dos_min_alloc = (0x10000 - SIZEOF(.data) + 15) / 16;
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu*) }
}
