# Writes the assembly of the engine stubs (see engine.hpp) for the names
# in LIST to OUT. Each stub puts its slot's number in r11, which no call
# passes arguments in, and jumps through its slot. Every slot first points
# at a shared path that saves the argument registers, waits for the engine
# and jumps on to the function the slot was then filled with. The slots fill
# a page of their own, so that they can be made read-only once filled.
function(shell_engine_stubs list out)
  file(STRINGS "${list}" lines)
  set(names "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    list(APPEND names "${line}")
  endforeach()
  list(LENGTH names count)

  set(stubs "")
  set(slots "")
  set(strings "")
  set(index 0)
  foreach(name IN LISTS names)
    math(EXPR offset "${index} * 8")
    string(APPEND stubs
      "  .section .text.${name},\"ax\",@progbits\n"
      "  .globl ${name}\n  .hidden ${name}\n  .type ${name},@function\n"
      "${name}:\n"
      "  movl $${index}, %r11d\n"
      "  jmp *mirovane_engine_slots+${offset}(%rip)\n"
      "  .size ${name}, .-${name}\n")
    string(APPEND slots "  .quad mirovane_engine_resolve\n")
    string(APPEND strings "  .asciz \"${name}\"\n")
    math(EXPR index "${index} + 1")
  endforeach()

  file(CONFIGURE OUTPUT "${out}" @ONLY CONTENT [=[
# Generated from engine_functions.txt; do not edit.
  .text
  .globl mirovane_engine_resolve
  .hidden mirovane_engine_resolve
  .type mirovane_engine_resolve,@function
mirovane_engine_resolve:
  .cfi_startproc
  pushq %rbp
  .cfi_def_cfa_offset 16
  .cfi_offset %rbp, -16
  movq %rsp, %rbp
  .cfi_def_cfa_register %rbp
  # The integer argument registers, and rax, which counts a variadic
  # call's vector arguments; with rbp, 8 pushes leave the stack aligned.
  pushq %rdi
  pushq %rsi
  pushq %rdx
  pushq %rcx
  pushq %r8
  pushq %r9
  pushq %rax
  subq $136, %rsp
  movdqu %xmm0, 0(%rsp)
  movdqu %xmm1, 16(%rsp)
  movdqu %xmm2, 32(%rsp)
  movdqu %xmm3, 48(%rsp)
  movdqu %xmm4, 64(%rsp)
  movdqu %xmm5, 80(%rsp)
  movdqu %xmm6, 96(%rsp)
  movdqu %xmm7, 112(%rsp)
  movq %r11, %rdi
  call mirovane_engine_wait
  movq %rax, %r11
  movdqu 0(%rsp), %xmm0
  movdqu 16(%rsp), %xmm1
  movdqu 32(%rsp), %xmm2
  movdqu 48(%rsp), %xmm3
  movdqu 64(%rsp), %xmm4
  movdqu 80(%rsp), %xmm5
  movdqu 96(%rsp), %xmm6
  movdqu 112(%rsp), %xmm7
  addq $136, %rsp
  popq %rax
  popq %r9
  popq %r8
  popq %rcx
  popq %rdx
  popq %rsi
  popq %rdi
  popq %rbp
  .cfi_def_cfa %rsp, 8
  jmp *%r11
  .cfi_endproc
  .size mirovane_engine_resolve, .-mirovane_engine_resolve

@stubs@
  .section .data.mirovane_engine_slots,"aw",@progbits
  .balign 4096
  .globl mirovane_engine_slots
  .hidden mirovane_engine_slots
mirovane_engine_slots:
@slots@  .balign 4096

  .section .rodata.mirovane_engine_names,"a",@progbits
  .globl mirovane_engine_count
  .hidden mirovane_engine_count
  .balign 8
mirovane_engine_count:
  .quad @count@
  .globl mirovane_engine_names
  .hidden mirovane_engine_names
mirovane_engine_names:
@strings@
  .section .note.GNU-stack,"",@progbits
]=])
endfunction()

# Writes to OUT the libraries the engine library LIBRARY names as needed,
# in its order, as a list of C strings: the loader opens them one by one
# (see gtk/engine.cpp). Only an order: a name this machine lacks, or a list
# that is out of date, costs time, not correctness.
function(shell_engine_needed library out)
  set(names "")
  if(CMAKE_READELF AND EXISTS "${library}")
    execute_process(COMMAND "${CMAKE_READELF}" -d "${library}"
                    OUTPUT_VARIABLE dynamic ERROR_QUIET RESULT_VARIABLE failed)
    if(NOT failed)
      string(REGEX MATCHALL "\\(NEEDED\\)[^[]*\\[[^]]+\\]" entries "${dynamic}")
      foreach(entry IN LISTS entries)
        string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" name "${entry}")
        string(APPEND names "    \"${name}\",\n")
      endforeach()
    endif()
  endif()
  file(CONFIGURE OUTPUT "${out}" @ONLY CONTENT [=[
// Generated from the engine library's dynamic section; do not edit.
#pragma once
namespace shell::gtk {
inline constexpr const char* kEngineNeeded[] = {
@names@    nullptr};
}  // namespace shell::gtk
]=])
endfunction()
