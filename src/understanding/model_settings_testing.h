// A test fixture for the machine's language model: no model is set when a
// test starts or after it ends, whatever the test set (useModelSettings).
#ifndef PENDRO_UNDERSTANDING_MODEL_SETTINGS_TESTING_H_
#define PENDRO_UNDERSTANDING_MODEL_SETTINGS_TESTING_H_

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "understanding/language_model.h"

namespace pendro::testing {

class ModelSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { useModelSettings({}); }
  void TearDown() override { useModelSettings({}); }

  // Uses the server at `url` (with `name` when given) as the machine's model.
  static void useServer(const std::string& url, std::optional<std::string> name = {}) {
    ModelSettings settings;
    settings.url = url;
    settings.name = std::move(name);
    useModelSettings(settings);
  }
};

}  // namespace pendro::testing

#endif  // PENDRO_UNDERSTANDING_MODEL_SETTINGS_TESTING_H_
