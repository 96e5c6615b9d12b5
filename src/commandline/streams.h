// The standard streams a program runs against, and how a program ends
// before any command ran. Both programs run in-process against given
// streams so that tests can drive them; main() passes the real ones.
#ifndef PENDRO_COMMANDLINE_STREAMS_H_
#define PENDRO_COMMANDLINE_STREAMS_H_

#include <iosfwd>
#include <string>

namespace pendro::commandline {

struct Streams {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

// How the argument scan ended the program early: the texts to print and
// the exit status (0 for help and version, 2 for a usage error).
struct EarlyExit {
  int status = 0;
  std::string out;
  std::string err;

  // Prints both texts; the status.
  int print(Streams io) const;
};

}  // namespace pendro::commandline

#endif  // PENDRO_COMMANDLINE_STREAMS_H_
