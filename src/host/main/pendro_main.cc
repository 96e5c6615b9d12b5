// pendro: the Pendro host application without a window.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "host/host.h"
#include "platform/text_recognizer.h"

int main(int argc, char** argv) {
  // A reader that goes away must not kill the process mid-reply.
  std::signal(SIGPIPE, SIG_IGN);
  std::ios::sync_with_stdio(false);
  // PENDRO_DEBUG=1: each recognised page's preparation on standard error.
  if (const char* debug = std::getenv("PENDRO_DEBUG"); debug && std::string_view(debug) == "1") {
    pendro::setRecognitionDiagnostics([](const std::string& m) { std::cerr << m << std::endl; });
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = pendro::host::run(args, pendro::commandline::Environment::fromProcess(),
                               {std::cin, std::cout, std::cerr}, ::isatty(STDERR_FILENO) == 1);
  std::cout.flush();
  return code;
}
