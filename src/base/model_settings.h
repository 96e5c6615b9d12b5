// The settings of the machine's language model as a program finds them in
// its surroundings at start-up (PENDRO_MODEL_*): raw texts, none for a
// variable unset or empty. understanding/openai_model.h says what they mean
// and checks them.
#ifndef PENDRO_BASE_MODEL_SETTINGS_H_
#define PENDRO_BASE_MODEL_SETTINGS_H_

#include <optional>
#include <string>

namespace pendro {

struct ModelSettings {
  std::optional<std::string> url;          // PENDRO_MODEL_URL
  std::optional<std::string> name;         // PENDRO_MODEL_NAME
  std::optional<std::string> apiKey;       // PENDRO_MODEL_API_KEY
  std::optional<std::string> allowRemote;  // PENDRO_MODEL_ALLOW_REMOTE
  std::optional<std::string> timeout;      // PENDRO_MODEL_TIMEOUT
};

}  // namespace pendro

#endif  // PENDRO_BASE_MODEL_SETTINGS_H_
