# The protections Debian's dpkg-buildflags gives a package (hardening=+all on
# amd64: PIE, stack protector, fortified C library calls, read-only
# relocations bound at start), plus the stack-clash and control-flow guards
# that later Debian releases add by default, for everything that is shipped: the library
# modules and the two programs. Tests, fuzzers and benchmarks keep the plain
# flags, so that their objects stay shared with earlier builds. A sanitizer
# build goes without (the sanitizers replace the fortified calls).
#
#   pendro_harden(<target>)  a library module or a program
option(PENDRO_HARDENING "Build shipped code with Debian's hardening flags" ON)
if(PENDRO_SANITIZE)
  set(PENDRO_HARDENING OFF)
endif()
include(CheckPIESupported)
check_pie_supported()

function(pendro_harden target)
  if(NOT PENDRO_HARDENING)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_compile_options(
    ${target} PRIVATE -fstack-protector-strong -fstack-clash-protection
                      -fcf-protection -Wformat -Werror=format-security)
  # _FORTIFY_SOURCE needs optimisation; Release and RelWithDebInfo have it.
  target_compile_definitions(${target} PRIVATE
                             $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  if(type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now)
  endif()
endfunction()
