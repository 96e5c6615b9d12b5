// The version both programs print for --version and announce over MCP.
#ifndef PENDRO_COMMANDLINE_VERSION_H_
#define PENDRO_COMMANDLINE_VERSION_H_

namespace pendro::commandline {

inline constexpr const char* kVersion = "1.1.0";

}  // namespace pendro::commandline

#endif  // PENDRO_COMMANDLINE_VERSION_H_
