// pendro: the Pendro host application without a window.
#include <unistd.h>

#include <csignal>
#include <iostream>

#include "host/host.h"

int main(int argc, char** argv) {
  // A reader that goes away must not kill the process mid-reply.
  std::signal(SIGPIPE, SIG_IGN);
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = pendro::host::run(args, pendro::commandline::Environment::fromProcess(),
                               {std::cin, std::cout, std::cerr}, ::isatty(STDERR_FILENO) == 1);
  std::cout.flush();
  return code;
}
