# The arm64 build (preset linux-arm64) for the runs under qemu-user: the end-to-end suite
# and the processor-fault tests run against it once more, as arm64. tests, with
# TOLVANE_ARM64_COMMAND as their command prefix. The build and its fault probe are made
# first. Where the cross compiler, qemu or the arm64 C library is missing, the prefix
# stays empty and one skipped test says why.

find_program(TOLVANE_AARCH64_CXX aarch64-linux-gnu-g++)
find_program(TOLVANE_QEMU_AARCH64 qemu-aarch64)
# Where qemu finds the arm64 dynamic loader and C library, as Debian's cross packages
# install them.
set(TOLVANE_AARCH64_RUNTIME /usr/aarch64-linux-gnu)
set(TOLVANE_ARM64_BUILD ${TOLVANE_PRESET_BUILDS}/linux-arm64)
set(TOLVANE_ARM64_COMMAND "")

if(TOLVANE_AARCH64_CXX AND TOLVANE_QEMU_AARCH64 AND
   EXISTS ${TOLVANE_AARCH64_RUNTIME}/lib/ld-linux-aarch64.so.1)
  set(TOLVANE_ARM64_COMMAND "${TOLVANE_QEMU_AARCH64} -L ${TOLVANE_AARCH64_RUNTIME}")
  tolvane_add_preset_build(arm64.build_linux_arm64_preset linux-arm64 tolvane_arm64)
else()
  tolvane_add_skipped_suite(arm64.e2e
    "the arm64 build is not tested, since the cross compiler (g++-aarch64-linux-gnu) or qemu-user (qemu-aarch64) is not installed")
endif()
