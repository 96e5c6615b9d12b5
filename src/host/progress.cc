/*
 * Redraws one status line in place under a mutex: step() and print() repaint it through draw(),
 * and finish() blanks it and turns drawing off for good.
 */
#include "host/progress.h"

#include <algorithm>
#include <ostream>

namespace pendro::host {

// A total of 0 hides the bar, which also keeps draw() from dividing by zero.
ProgressBar::ProgressBar(std::ostream& err, bool visible, std::string label, size_t total)
    : err_(err), visible_(visible && total > 0), label_(std::move(label)), total_(total) {
  std::lock_guard lock(mutex_);
  draw();
}

void ProgressBar::step() {
  std::lock_guard lock(mutex_);
  // The clamp keeps `filled` at most kWidth; beyond that, the subtraction in draw() would wrap
  // around.
  done_ = std::min(done_ + 1, total_);
  draw();
}

void ProgressBar::print(std::ostream& out, const std::string& line) {
  std::lock_guard lock(mutex_);
  if (visible_) {
    err_ << "\r" << std::string(drawnWidth_, ' ') << "\r";
    err_.flush();
  }
  out << line << "\n";
  out.flush();
  draw();
}

void ProgressBar::finish() {
  std::lock_guard lock(mutex_);
  if (!visible_) return;
  err_ << "\r" << std::string(drawnWidth_, ' ') << "\r";
  err_.flush();
  visible_ = false;
}

void ProgressBar::draw() {
  if (!visible_) return;
  size_t filled = done_ * kWidth / total_;
  std::string line = label_ + " [" + std::string(filled, '#') + std::string(kWidth - filled, '-') +
                     "] " + std::to_string(done_) + "/" + std::to_string(total_);
  err_ << "\r" << line;
  err_.flush();
  drawnWidth_ = line.size();
}

}  // namespace pendro::host
