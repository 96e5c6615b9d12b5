// The threads of the text recognition engine. Tesseract spreads the work
// on one page over a team of OpenMP threads. A caller that recognises
// several pages at once, one page per thread, wants none of that: the
// teams of all pages would compete for the same cores and spin while they
// wait, which costs more than it brings.
#ifndef PENDRO_PLATFORM_RECOGNITION_THREADS_H_
#define PENDRO_PLATFORM_RECOGNITION_THREADS_H_

namespace pendro {

// While alive, recognition called on the constructing thread runs on that
// thread alone; the destructor restores what was set before. Affects only
// the thread it was made on.
class SerialRecognition {
 public:
  SerialRecognition();
  ~SerialRecognition();
  SerialRecognition(const SerialRecognition&) = delete;
  SerialRecognition& operator=(const SerialRecognition&) = delete;

 private:
  int previousLevels_;
};

}  // namespace pendro

#endif  // PENDRO_PLATFORM_RECOGNITION_THREADS_H_
