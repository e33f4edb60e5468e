# The protections a hardened distribution build gives every program, for every build of
# tolvane (TOLVANE_HARDEN, on unless turned off), whatever the preset or toolchain file.
# Included before any target is made, so that every target gets them.
#
# Linux: stack protection, stack-clash protection, control-flow protection where the
# processor has it (CET on x86-64, branch protection on arm64), fortified C library calls,
# a position-independent executable, and full RELRO with immediate binding.
# Windows: address space layout randomisation (with high-entropy addresses on 64-bit
# Windows), and DEP.

option(TOLVANE_HARDEN "Build with stack, control-flow and relocation protections" ON)
if(NOT TOLVANE_HARDEN)
  return()
endif()

include(CheckCXXCompilerFlag)

if(WIN32)
  # mingw-w64's linker marks the PE header; --dynamicbase also keeps the relocations that
  # let the loader move the image. High-entropy addresses are for 64-bit programs only.
  add_link_options(LINKER:--dynamicbase LINKER:--nxcompat)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    add_link_options(LINKER:--high-entropy-va)
  endif()
  return()
endif()

include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong -fstack-clash-protection
                    -Wformat -Werror=format-security)
check_cxx_compiler_flag(-fcf-protection=full TOLVANE_HAVE_CF_PROTECTION)
if(TOLVANE_HAVE_CF_PROTECTION)
  add_compile_options(-fcf-protection=full)
else()
  check_cxx_compiler_flag(-mbranch-protection=standard TOLVANE_HAVE_BRANCH_PROTECTION)
  if(TOLVANE_HAVE_BRANCH_PROTECTION)
    add_compile_options(-mbranch-protection=standard)
  endif()
endif()

# The fortified calls check sizes only the optimiser knows, so they need an optimised
# build; under AddressSanitizer they would take the place of its own checks of the same
# calls. Any level the compiler sets by itself is replaced, not redefined.
if(NOT TOLVANE_SANITIZE)
  add_compile_options(
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()

add_link_options(LINKER:-z,relro LINKER:-z,now)
