// The scanned stacks that `pendro web` holds for its split review: each
// uploaded stack kept in a private temporary folder with its pages read
// once, so that the review, its page pictures and the parts taken into the
// library all work on the same reading. Thread-safe; only the newest few
// stacks are kept.
#ifndef PENDRO_HOST_WEB_STACKS_H_
#define PENDRO_HOST_WEB_STACKS_H_

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"
#include "web/pages.h"

namespace pendro::host {

class WebStacks {
 public:
  static constexpr size_t kKept = 4;

  explicit WebStacks(Context& ctx) : ctx_(ctx) {}
  // Removes the temporary folders.
  ~WebStacks();
  WebStacks(const WebStacks&) = delete;
  WebStacks& operator=(const WebStacks&) = delete;

  // Reads the stack and proposes its cuts; Failure (German) when
  // it is no readable PDF.
  web::StackReview review(const web::Upload& upload);
  std::optional<std::string> thumbnail(const std::string& key, int page);
  // Adds the parts between `cuts` to the library, analysed; one document
  // line each. Failure (German) on failure.
  std::vector<std::string> split(const std::string& key, const std::vector<int>& cuts);

 private:
  struct Stack;
  std::shared_ptr<Stack> find(const std::string& key);

  Context& ctx_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Stack>> stacks_;
  std::vector<std::string> order_;  // oldest first
};

}  // namespace pendro::host

#endif  // PENDRO_HOST_WEB_STACKS_H_
