// pendro-cli: read-only access to the Pendro document library for shell
// users and AI programs.
#include <csignal>
#include <iostream>

#include "cli/cli.h"

int main(int argc, char** argv) {
  // A reader that goes away must not kill the process mid-reply.
  std::signal(SIGPIPE, SIG_IGN);
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = pendro::cli::run(args, pendro::cli::Environment::fromProcess(),
                              {std::cin, std::cout, std::cerr});
  std::cout.flush();
  return code;
}
