// The start of the DOS program. DOS loads the image (the code segment, then the data segment)
// and jumps here with SS:SP in the data segment, as the header asks, and DS and ES on the
// program segment prefix. The data segment becomes DS and ES too, the BSS is cleared, the x87
// is set to round every result to double precision (53 bits: the formatter's rounding by 2^52
// needs it; a single division rounded to 53 and then to 24 bits is still correctly rounded),
// the constructors of the static objects run, then main, and its status ends the program.

extern "C" {
extern char __bss_start[];
extern char __bss_end[];
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
int main();
[[noreturn]] void dos_main();
}

asm(R"(
  .section .text.start, "ax"
  .globl _start
_start:
  movw %ss, %ax
  movw %ax, %ds
  movw %ax, %es
  movzwl %sp, %esp
  xorl %ebp, %ebp
  cld
  fninit
  fldcw dos_control_word
  calll dos_main
  .section .rodata
dos_control_word:
  .word 0x027f
  .text
)");

extern "C" void dos_main() {
  for (char* p = __bss_start; p != __bss_end; ++p) *p = 0;
  for (void (**f)() = __init_array_start; f != __init_array_end; ++f) (*f)();
  const int status = main();
  asm volatile("int $0x21" : : "a"(0x4c00u | (static_cast<unsigned>(status) & 0xffu)));
  for (;;) {
  }
}
