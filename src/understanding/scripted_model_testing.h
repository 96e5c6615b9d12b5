// An in-process language model for tests: it reports the availability it is
// given, records every request, and answers with a scripted function (or
// throws what the script throws).
#ifndef PENDRO_UNDERSTANDING_SCRIPTED_MODEL_TESTING_H_
#define PENDRO_UNDERSTANDING_SCRIPTED_MODEL_TESTING_H_

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "understanding/language_model.h"

namespace pendro::testing {

class ScriptedModel final : public LanguageModel {
 public:
  using Script = std::function<json::Value(const ModelRequest&)>;

  ScriptedModel(ModelAvailability availability, Script script)
      : availabilities_{availability}, script_(std::move(script)) {}

  // Reports these availabilities one after the other, the last one for good.
  ScriptedModel(std::vector<ModelAvailability> availabilities, Script script)
      : availabilities_(std::move(availabilities)), script_(std::move(script)) {}

  // Answers every request with the JSON text `content`.
  static Script answering(std::string_view content) {
    return [text = std::string(content)](const ModelRequest&) {
      return json::parse(text).value_or(json::Value());
    };
  }

  ModelAvailability availability() override {
    const size_t at = std::min(asked_, availabilities_.size() - 1);
    ++asked_;
    return availabilities_[at];
  }
  json::Value respond(const ModelRequest& request) override {
    requests.push_back(request);
    return script_(request);
  }

  std::vector<ModelRequest> requests;

 private:
  std::vector<ModelAvailability> availabilities_;
  size_t asked_ = 0;
  Script script_;
};

}  // namespace pendro::testing

#endif  // PENDRO_UNDERSTANDING_SCRIPTED_MODEL_TESTING_H_
