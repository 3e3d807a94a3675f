# Writes an assembler file that links IN as a read-only blob with start and
# end symbols, so large data never passes through the C++ compiler.
get_filename_component(name "${OUT}" NAME_WE)
file(WRITE "${OUT}" "    .section .rodata\n    .balign 16\n    .global wexa_${name}_start\n    .global wexa_${name}_end\nwexa_${name}_start:\n    .incbin \"${IN}\"\nwexa_${name}_end:\n    .byte 0\n    .section .note.GNU-stack,\"\",@progbits\n")
