// Built into every program of a sanitizer build (cmake/sanitizers.cmake),
// so that the tests, the fuzzers and the programs they start all run with
// these settings, whoever starts them.
extern "C" {

// Leaks inside the system's libraries, which pendro neither builds nor can
// mend: fontconfig keeps its configuration for the process's lifetime
// (poppler asks for it when it draws a page).
// leptonica's PDF writer (boxCreate inside its page joining and media
// boxes) drops a box it made.
const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:boxCreate\n";
}

// Suppressed leaks are not counted on standard error, which the tests of
// the programs compare byte for byte.
const char* __lsan_default_options() { return "print_suppressions=0"; }

// Synchronisation that ThreadSanitizer cannot see, inside libraries built
// without it: glibc serialises tzset() with a lock of its own, and ICU
// initialises its shared data once behind atomics of its own.
const char* __tsan_default_suppressions() {
  return "race:tzset_internal\n"
         "race:libicuuc.so\n";
}

}  // extern "C"
