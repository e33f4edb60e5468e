# The cross builds for Linux on other processors, run under qemu-user: the end-to-end suite
# and the processor-fault tests run against each once more, as `<name>.` tests, with
# TOLVANE_<NAME>_COMMAND (qemu and the folder of the build's C library) as their command
# prefix. Each build and its fault probe are made first. Where the cross compiler, qemu or
# the build's C library is missing, the command stays empty and one skipped test says why.
# TOLVANE_QEMU_BUILDS lists the names of the builds that run.

set(TOLVANE_QEMU_BUILDS "")

# `name` (arm64, armhf) is built with configure preset `preset` and Debian's cross
# compiler for `triple`, whose C library and dynamic loader `loader` qemu finds in
# /usr/<triple>, and runs under `qemu`; `cross_package` names the compiler's package.
function(tolvane_add_qemu_build name preset triple qemu loader cross_package)
  string(TOUPPER ${name} upper)
  find_program(TOLVANE_${upper}_CXX ${triple}-g++)
  find_program(TOLVANE_${upper}_QEMU ${qemu})
  set(runtime /usr/${triple})
  set(command "")
  if(TOLVANE_${upper}_CXX AND TOLVANE_${upper}_QEMU AND EXISTS ${runtime}/lib/${loader})
    set(command "${TOLVANE_${upper}_QEMU} -L ${runtime}")
    string(REPLACE "-" "_" step ${preset})
    tolvane_add_preset_build(${name}.build_${step}_preset ${preset} tolvane_${name})
    list(APPEND TOLVANE_QEMU_BUILDS ${name})
    set(TOLVANE_QEMU_BUILDS ${TOLVANE_QEMU_BUILDS} PARENT_SCOPE)
  else()
    tolvane_add_skipped_suite(${name}.e2e
      "the ${name} build is not tested, since the cross compiler (${cross_package}) or qemu-user (${qemu}) is not installed")
  endif()
  set(TOLVANE_${upper}_COMMAND "${command}" PARENT_SCOPE)
  set(TOLVANE_${upper}_BUILD ${TOLVANE_PRESET_BUILDS}/${preset} PARENT_SCOPE)
endfunction()

tolvane_add_qemu_build(arm64 linux-arm64 aarch64-linux-gnu qemu-aarch64 ld-linux-aarch64.so.1
                       g++-aarch64-linux-gnu)
tolvane_add_qemu_build(armhf linux-armhf arm-linux-gnueabihf qemu-arm ld-linux-armhf.so.3
                       g++-arm-linux-gnueabihf)
