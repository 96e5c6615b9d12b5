#include "platform/recognition_threads.h"

#include <omp.h>

namespace pendro {

// With no active parallel level allowed, every OpenMP region the engine
// opens on this thread runs with a team of one, whatever number of threads
// it asks for.
SerialRecognition::SerialRecognition() : previousLevels_(omp_get_max_active_levels()) {
  omp_set_max_active_levels(0);
}

SerialRecognition::~SerialRecognition() { omp_set_max_active_levels(previousLevels_); }

}  // namespace pendro
