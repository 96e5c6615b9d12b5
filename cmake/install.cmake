# What `cmake --install` puts where, and the two Debian packages (CPack).
# Component `programs`, the package pendro:
#
#   bin/pendro, bin/pendro-cli
#   share/man/man1/pendro.1.gz, pendro-cli.1.gz
#   share/bash-completion/completions/pendro, pendro-cli
#   share/zsh/vendor-completions/_pendro, _pendro-cli
#   share/fish/vendor_completions.d/pendro.fish, pendro-cli.fish
#   lib/systemd/user/pendro.service        runs `pendro serve`
#   lib/systemd/user/pendro-web.service    runs `pendro web`
#   lib/systemd/user/pendro-inbox@.service runs `pendro inbox <folder>`
#   share/doc/pendro/                      copyright, changelog
#
# Component `development`, the package libpendro-dev (lib is the multiarch
# folder, lib/x86_64-linux-gnu on Debian; see cmake/pendro.cmake):
#
#   include/pendro/<module>/*.h            the library modules' headers
#   lib/libpendro_<module>.a
#   lib/cmake/Pendro/                      find_package(Pendro): Pendro::<module>
#   lib/pkgconfig/pendro.pc
#   share/doc/libpendro-dev/               copyright, changelog
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(PENDRO_LIBRARY_MODULES base platform library separation understanding access)

install(TARGETS pendro-cli pendro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)

# Man pages, compressed as Debian wants them (no time stamp in the gzip
# header, so that builds are reproducible).
set(man_pages)
foreach(page pendro pendro-cli)
  set(source ${PROJECT_SOURCE_DIR}/dist/man/${page}.1)
  set(gz ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND sh -c "gzip -9n -c '${source}' > '${gz}'"
    DEPENDS ${source} VERBATIM)
  list(APPEND man_pages ${gz})
endforeach()
set(changelog_gz ${PROJECT_BINARY_DIR}/man/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND sh -c "gzip -9n -c '${PROJECT_SOURCE_DIR}/dist/debian/changelog' > '${changelog_gz}'"
  DEPENDS ${PROJECT_SOURCE_DIR}/dist/debian/changelog VERBATIM)
add_custom_target(pendro_dist_files ALL DEPENDS ${man_pages} ${changelog_gz})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)

# The shell completions, written from the programs' command tables by a
# small program of the build (never kept by hand).
add_executable(write_completions ${PROJECT_SOURCE_DIR}/dist/completions/write_completions.cc)
target_link_libraries(write_completions PRIVATE pendro_host pendro_cli)
set(completions ${PROJECT_BINARY_DIR}/completions)
set(completion_files
    ${completions}/bash/pendro ${completions}/bash/pendro-cli
    ${completions}/zsh/_pendro ${completions}/zsh/_pendro-cli
    ${completions}/fish/pendro.fish ${completions}/fish/pendro-cli.fish)
add_custom_command(OUTPUT ${completion_files}
  COMMAND write_completions ${completions}
  DEPENDS write_completions VERBATIM)
add_custom_target(pendro_completions ALL DEPENDS ${completion_files})
install(FILES ${completions}/bash/pendro ${completions}/bash/pendro-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT programs)
install(FILES ${completions}/zsh/_pendro ${completions}/zsh/_pendro-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT programs)
install(FILES ${completions}/fish/pendro.fish ${completions}/fish/pendro-cli.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d COMPONENT programs)
install(FILES dist/debian/copyright ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pendro
        COMPONENT programs)
install(FILES dist/debian/copyright ${changelog_gz}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/libpendro-dev COMPONENT development)

# The user units name the installed program, so they are written at
# install time, when the prefix is known (CPack installs under /usr).
foreach(unit_name pendro.service pendro-web.service pendro-inbox@.service)
  install(CODE "
    set(PENDRO_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    set(unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/user/${unit_name}\")
    message(STATUS \"Installing: \${unit}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/dist/systemd/${unit_name}.in\" \"\${unit}\" @ONLY)
  " COMPONENT programs)
endforeach()

# The headers other programs build against, module by module: a deliberate
# list, not every header. Left out are test support (src/testing, *_testing.h)
# and internal steps: the page preparation (it shows leptonica's types), the
# record reader, the choice of a receipt's total, the recognition threads,
# the document reader and the scan reader of splitting, the UTF-16 helpers
# of the page rules. library_index.h is internal too but stays while
# document_library.h includes it.
set(PENDRO_PUBLIC_HEADERS_base date.h decimal.h document_time_zone.h json.h model_settings.h
    parallel.h regex.h text.h uuid.h)
set(PENDRO_PUBLIC_HEADERS_platform bitmap.h data_detector.h file_system.h folder_watch.h
    image_pdf.h pdf_document.h pdf_embedded_files.h pdf_page_count.h pdf_pages.h searchable_pdf.h
    text_recognizer.h text_rows.h typeset_pdf.h)
set(PENDRO_PUBLIC_HEADERS_library ai_access.h cloud_library.h document_library.h document_model.h
    file_naming.h intent_note.h library_index.h search_text.h stored_document.h
    trash.h trigram_signature.h)
set(PENDRO_PUBLIC_HEADERS_separation amounts.h card_receipt_pair.h date.h fields.h js_regex.h
    page_counter.h page_separation.h page_separation_rules.h sender.h)
set(PENDRO_PUBLIC_HEADERS_understanding document_analyzer.h dossier.h e_invoice.h
    e_invoice_checks.h e_invoice_pdf.h
    e_invoice_insight.h fact_extractor.h language_model.h model_analyzer.h openai_model.h
    read_document.h rule_analyzer.h rule_text.h sender_names.h word_tagger.h)
set(PENDRO_PUBLIC_HEADERS_access json_value.h mcp_server.h pendro_tools.h search_words.h
    socket_address.h socket_bridge.h tool_behaviours.h)

# The library modules for other programs.
foreach(module ${PENDRO_LIBRARY_MODULES})
  set_target_properties(pendro_${module} PROPERTIES EXPORT_NAME ${module})
  set(headers)
  foreach(header ${PENDRO_PUBLIC_HEADERS_${module}})
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/src/${module}/${header})
      message(FATAL_ERROR "public header src/${module}/${header} does not exist")
    endif()
    list(APPEND headers src/${module}/${header})
  endforeach()
  install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pendro/${module}
          COMPONENT development)
  install(TARGETS pendro_${module} EXPORT PendroTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
endforeach()
set(cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Pendro)
install(EXPORT PendroTargets NAMESPACE Pendro:: DESTINATION ${cmake_dir} COMPONENT development)
configure_package_config_file(dist/cmake/PendroConfig.cmake.in
  ${PROJECT_BINARY_DIR}/PendroConfig.cmake INSTALL_DESTINATION ${cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/PendroConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/PendroConfig.cmake ${PROJECT_BINARY_DIR}/PendroConfigVersion.cmake
        DESTINATION ${cmake_dir} COMPONENT development)

# pkg-config finds the prefix from the file's own place, so the tree can
# be moved (or unpacked anywhere) after installing.
file(RELATIVE_PATH PENDRO_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
set(PENDRO_PC_LIBS)
foreach(module access understanding separation library platform base)  # users first
  string(APPEND PENDRO_PC_LIBS " -lpendro_${module}")
endforeach()
configure_file(dist/pkgconfig/pendro.pc.in ${PROJECT_BINARY_DIR}/pendro.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/pendro.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)

include(cmake/packaging.cmake)

# The packaging is tested in the plain build; a sanitizer build is never
# installed (its programs need the sanitizers' run-time libraries).
if(PENDRO_BUILD_TESTS)
  # The man pages against the programs' command tables.
  add_executable(command_docs_tests ${PROJECT_SOURCE_DIR}/dist/tests/command_docs_test.cc)
  target_link_libraries(command_docs_tests PRIVATE pendro_cli pendro_host GTest::gtest_main)
  target_compile_definitions(command_docs_tests PRIVATE PENDRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(command_docs_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 60)
  # The completions the build wrote, in bash, zsh and fish.
  add_executable(completion_tests ${PROJECT_SOURCE_DIR}/dist/tests/completion_test.cc)
  target_link_libraries(completion_tests PRIVATE pendro_host pendro_testing GTest::gtest_main)
  target_compile_definitions(completion_tests PRIVATE
    PENDRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    PENDRO_COMPLETIONS_DIR="${completions}"
    PENDRO_PATH="$<TARGET_FILE:pendro>")
  add_dependencies(completion_tests pendro pendro_completions)
  gtest_discover_tests(completion_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endif()
if(PENDRO_BUILD_TESTS)
  # The man pages as man renders them.
  add_test(NAME man_pages COMMAND bash ${PROJECT_SOURCE_DIR}/dist/tests/man_test.sh
                                  ${PROJECT_SOURCE_DIR})
  set_tests_properties(man_pages PROPERTIES TIMEOUT 60)
endif()
if(PENDRO_BUILD_TESTS AND NOT PENDRO_SANITIZE)
  add_test(NAME install_tree
           COMMAND bash ${PROJECT_SOURCE_DIR}/dist/tests/install_test.sh ${PROJECT_BINARY_DIR})
  # Makes both packages from this build (nothing is compiled again), builds
  # two small programs against them and runs lintian: about a minute.
  add_test(NAME debian_packages
           COMMAND bash ${PROJECT_SOURCE_DIR}/dist/tests/deb_test.sh ${PROJECT_BINARY_DIR}
                   ${PROJECT_SOURCE_DIR})
  set_tests_properties(install_tree debian_packages PROPERTIES
                       RESOURCE_LOCK pendro_install SKIP_RETURN_CODE 77)
  set_tests_properties(install_tree PROPERTIES TIMEOUT 180)
  set_tests_properties(debian_packages PROPERTIES TIMEOUT 400 LABELS package)
endif()
