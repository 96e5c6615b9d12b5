# Builds that look for memory, undefined-behaviour and threading faults
# (clang only; scripts/test.sh makes both, scripts/fuzz.sh the first):
#
#   -DPENDRO_SANITIZE=address,undefined   AddressSanitizer (with leak
#       checking) and UndefinedBehaviorSanitizer. All code also carries
#       libFuzzer's coverage hooks, so that the same build links the fuzz
#       targets in fuzz/ as real fuzzers.
#   -DPENDRO_SANITIZE=thread              ThreadSanitizer.
#
# Every report ends the program with a failure. -O0 saves two fifths of the
# time to compile (CI makes two such builds); line tables make the reports
# readable.
# The system's libraries (ICU, poppler, tesseract, ...) stay uninstrumented.
set(PENDRO_SANITIZE "" CACHE STRING "Sanitizers to build with (clang): address,undefined or thread")
set(PENDRO_LIBFUZZER OFF)
if(PENDRO_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "PENDRO_SANITIZE needs clang: -DCMAKE_CXX_COMPILER=clang++-14")
  endif()
  add_compile_options(-fsanitize=${PENDRO_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -O0 -gline-tables-only)
  add_link_options(-fsanitize=${PENDRO_SANITIZE})
  # The run-time settings that every program carries (added to them by
  # pendro_add_sanitizer_defaults once all are defined).
  add_library(pendro_sanitizer_defaults OBJECT ${CMAKE_CURRENT_LIST_DIR}/sanitizer_defaults.cc)
  if(PENDRO_SANITIZE MATCHES "address")
    # Code that cannot run beside the sanitizer's reservations (a limit on
    # the address space) asks for this.
    add_compile_definitions(PENDRO_ADDRESS_SANITIZER=1)
    set(PENDRO_LIBFUZZER ON)
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
endif()

# Adds the sanitizer settings to every program defined in `dir` and below.
function(pendro_add_sanitizer_defaults dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE $<TARGET_OBJECTS:pendro_sanitizer_defaults>)
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    pendro_add_sanitizer_defaults(${subdirectory})
  endforeach()
endfunction()
