/*
 * Writes each text to its own stream and hands back the status unchanged.
 */
#include "commandline/streams.h"

#include <ostream>

namespace pendro::commandline {

int EarlyExit::print(Streams io) const {
  io.out << out;
  io.err << err;
  return status;
}

}  // namespace pendro::commandline
