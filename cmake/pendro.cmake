# Install locations (include/, lib/, ...) for the exported include paths.
# Libraries go to the multiarch folder (lib/x86_64-linux-gnu) wherever the
# system has one, under /usr/local as under /usr, so that the packages and
# a local install lay out alike (a plain "lib", GNUInstallDirs' choice for
# other prefixes and older build folders, is replaced).
if(CMAKE_LIBRARY_ARCHITECTURE AND (NOT DEFINED CMAKE_INSTALL_LIBDIR OR CMAKE_INSTALL_LIBDIR STREQUAL "lib"))
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH
      "Object code libraries (lib)" FORCE)
endif()
include(GNUInstallDirs)

# pendro_module(NAME DEPS ... PRIVATE_DEPS ...): one library from the folder's *.cc files
# (tests excluded) and, when tests are on, one test program NAME_tests from
# the folder's *_test.cc files, registered with CTest. Every test has a
# time-out, so that a test of something that might hang ends the run of
# that test, not the whole suite, when its own deadline fails to.
# PRIVATE_DEPS are the libraries that no public header of the module needs.
function(pendro_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  file(GLOB test_support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_testing.cc)
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  if(test_support)
    list(REMOVE_ITEM sources ${test_support})
  endif()
  if(sources)
    add_library(pendro_${name} STATIC ${sources})
    pendro_harden(pendro_${name})
    target_include_directories(pendro_${name} PUBLIC
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/pendro>)
    target_link_libraries(pendro_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    # A folder that has only headers so far.
    add_library(pendro_${name} INTERFACE)
    target_include_directories(pendro_${name} INTERFACE
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/pendro>)
    target_link_libraries(pendro_${name} INTERFACE ${ARG_DEPS})
  endif()
  if(PENDRO_BUILD_TESTS AND tests)
    add_executable(${name}_tests ${tests} ${test_support})
    target_link_libraries(${name}_tests PRIVATE pendro_${name} pendro_testing ${ARG_TEST_DEPS}
                          GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE
      PENDRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      PENDRO_BINARY_DIR="${PROJECT_BINARY_DIR}")
    gtest_discover_tests(${name}_tests
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 120
                 ENVIRONMENT "PENDRO_SOURCE_DIR=${PROJECT_SOURCE_DIR};PENDRO_BINARY_DIR=${PROJECT_BINARY_DIR}")
  endif()
endfunction()
