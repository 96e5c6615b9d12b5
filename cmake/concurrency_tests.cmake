# The ThreadSanitizer build (-DPENDRO_SANITIZE=thread) looks only at the
# tests that run work concurrently: appends to the access log from many
# processes, the store's lock and serialisation across processes, the
# library watcher, the socket bridge's connections and the host serving
# them, and parallel work (the parallel helpers, tables and patterns shared
# by threads, recognition, the pages of a scan and the analysis of several
# scans read at once). They are gathered into one program,
# concurrency_tests (label "concurrency"), so that this build compiles no
# other test.
set(concurrency_test_sources
    base/parallel_test.cc
    platform/file_system_test.cc
    platform/text_recognizer_test.cc
    platform/folder_watch_test.cc
    library/ai_access_test.cc
    library/cloud_library_test.cc
    library/document_library_changes_test.cc
    separation/fields_test.cc
    separation/js_regex_test.cc
    understanding/rule_analyzer_test.cc
    access/socket_bridge_test.cc
    host/host_serve_test.cc
    understanding/parallel_analysis_test.cc
    understanding/scan_reader_test.cc)
list(TRANSFORM concurrency_test_sources PREPEND ${PROJECT_SOURCE_DIR}/src/)
add_executable(concurrency_tests ${concurrency_test_sources})
target_link_libraries(concurrency_tests PRIVATE pendro_host pendro_testing GTest::gtest GTest::gmock
                                                GTest::gtest_main)
target_compile_definitions(concurrency_tests PRIVATE
  PENDRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  PENDRO_BINARY_DIR="${PROJECT_BINARY_DIR}"
  PENDRO_PATH="$<TARGET_FILE:pendro>"
  PENDRO_CLI_PATH="$<TARGET_FILE:pendro-cli>"
  APP_BUNDLE_ID_FOR_TESTS="${APP_BUNDLE_ID}")
add_dependencies(concurrency_tests pendro pendro-cli)
gtest_discover_tests(concurrency_tests
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 300 LABELS concurrency
             ENVIRONMENT "PENDRO_SOURCE_DIR=${PROJECT_SOURCE_DIR};PENDRO_BINARY_DIR=${PROJECT_BINARY_DIR}")
