// Test support: the sample pages of testdata/pages/, shared by the tests and
// the benchmarks so that both see the same text.
#ifndef PENDRO_TESTING_SAMPLE_PAGES_H_
#define PENDRO_TESTING_SAMPLE_PAGES_H_

#include <string>
#include <string_view>

namespace pendro::testing {

// The text of testdata/pages/<name>.txt as UTF-16, without the file's last
// line feed. Throws std::runtime_error when the file cannot be read.
std::u16string samplePage(std::string_view name);

}  // namespace pendro::testing

#endif  // PENDRO_TESTING_SAMPLE_PAGES_H_
