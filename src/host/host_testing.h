// Test support for the black-box tests of the pendro program: a library
// fixture with its AI-access directory, and runners for pendro and
// pendro-cli with HOME, TZ and the access directory set to the fixture's.
#ifndef PENDRO_HOST_HOST_TESTING_H_
#define PENDRO_HOST_HOST_TESTING_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/library_fixture_testing.h"
#include "base/document_time_zone.h"
#include "testing/process.h"

namespace pendro::testing {

class HostTest : public ::testing::Test {
 protected:
  ProcessOptions options(bool withAccessDir = true) const {
    ProcessOptions o;
    o.env["HOME"] = fx_.dir().string();
    o.env["TZ"] = dates::documentTimeZone;
    if (withAccessDir) o.env["PENDRO_MCP_ACCESS_DIR"] = fx_.accessDir().string();
    o.workingDirectory = fx_.dir();
    return o;
  }
  ProcessResult pendro(const std::vector<std::string>& args) const {
    return runProcess(PENDRO_PATH, args, options());
  }
  // pendro with --library <the fixture's library> before `args`.
  ProcessResult onLibrary(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--library", fx_.root().string()});
    return pendro(args);
  }
  std::string root() const { return fx_.root().string(); }

  LibraryFixture fx_;
};

// The bundled sample scans, and a PDF locked by a password.
inline const std::string kExamples = PENDRO_SOURCE_DIR "/examples/";
inline const std::string kLockedPdf =
    PENDRO_SOURCE_DIR "/src/understanding/testdata/reader/encrypted.pdf";

// The arguments of a table row, for failure messages.
inline std::string show(const std::vector<std::string>& args) {
  return ::testing::PrintToString(args);
}

}  // namespace pendro::testing

#endif  // PENDRO_HOST_HOST_TESTING_H_
