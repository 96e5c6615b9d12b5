// A progress bar for work on many items, drawn on standard error while it
// is a terminal and silent otherwise, so that pipes and logs get no control
// characters:
//
//   Analyse [##########----------] 3/6
//
// step() may be called from any thread; the bar is redrawn in place and
// erased by finish() (or the destructor), leaving the line empty.
#ifndef PENDRO_HOST_PROGRESS_H_
#define PENDRO_HOST_PROGRESS_H_

#include <cstddef>
#include <iosfwd>
#include <mutex>
#include <string>

namespace pendro::host {

class ProgressBar {
 public:
  static constexpr size_t kWidth = 20;  // characters of the bar itself

  // Draws the empty bar at once when `visible`.
  ProgressBar(std::ostream& err, bool visible, std::string label, size_t total);
  ~ProgressBar() { finish(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // One more item done.
  void step();
  // Writes `line` (with its line feed) to `out` with the bar out of the
  // way: erased first and drawn again below it, so that lines printed as
  // the work goes on and the bar do not mix on one terminal line.
  void print(std::ostream& out, const std::string& line);
  // Erases the bar; nothing is drawn after it.
  void finish();

 private:
  void draw();  // expects mutex_ held

  std::mutex mutex_;
  std::ostream& err_;
  bool visible_;
  std::string label_;
  size_t total_;
  size_t done_ = 0;
  size_t drawnWidth_ = 0;  // characters on the line now
};

}  // namespace pendro::host

#endif  // PENDRO_HOST_PROGRESS_H_
