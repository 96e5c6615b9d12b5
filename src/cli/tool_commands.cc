#include "cli/cli.h"

namespace pendro::cli {

std::optional<int> runToolCommand(const Invocation&, Streams) { return std::nullopt; }

}  // namespace pendro::cli
