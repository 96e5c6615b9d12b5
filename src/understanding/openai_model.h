// A language model behind a local HTTP server that speaks the OpenAI-compatible
// chat-completions API with JSON-schema constrained output, as llama.cpp's
// `llama-server` and Ollama do.
//
// Configuration (ModelSettings, which the programs read from their
// environment at start-up):
//   PENDRO_MODEL_URL         base URL of the server, e.g. http://127.0.0.1:8080
//                            (a trailing "/v1" is accepted). Unset or empty:
//                            no model, the analysis uses the rules.
//   PENDRO_MODEL_NAME        the model to ask for; default: the first model the
//                            server lists under /v1/models.
//   PENDRO_MODEL_TIMEOUT     seconds one answer may take in all (1 to 600,
//                            default 60).
//   PENDRO_MODEL_API_KEY     sent as a bearer token when set; never logged.
//   PENDRO_MODEL_ALLOW_REMOTE=1  permits hosts other than loopback. Without it
//                            only 127.0.0.0/8 and ::1 are contacted, checked
//                            on the resolved address before connecting, so
//                            document text never leaves the machine.
//
// Every exchange is bounded: 3 s to connect, the answer time-out above (2 s
// for the availability probe), and 4 MiB of response body. Proxies and
// redirects are never followed.
#ifndef PENDRO_UNDERSTANDING_OPENAI_MODEL_H_
#define PENDRO_UNDERSTANDING_OPENAI_MODEL_H_

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/model_settings.h"
#include "understanding/language_model.h"

namespace pendro {

class OpenAIModel final : public LanguageModel {
 public:
  struct Options {
    std::string baseUrl;               // scheme, host, optional port and path
    std::optional<std::string> model;  // none: the first listed model
    std::optional<std::string> apiKey;
    bool allowRemote = false;
    std::chrono::milliseconds connectTimeout{3000};
    std::chrono::milliseconds responseTimeout{60000};  // whole exchange
    std::chrono::milliseconds probeTimeout{2000};      // availability probe
    size_t maximumResponseBytes = 4u << 20;

    // The options the settings name; none without a URL. A time-out out of
    // range and an allowRemote other than "1" count as not given.
    static std::optional<Options> fromSettings(const ModelSettings& settings);
  };

  explicit OpenAIModel(Options options);

  // unavailable when the URL is unusable (no http/https, or a host that is
  // not loopback without permission); notReady when the server does not
  // list its models with status 200 (down, loading, or no model at all);
  // else available.
  ModelAvailability availability() override;
  json::Value respond(const ModelRequest& request) override;

  const Options& options() const { return options_; }

  // ---- Steps, exposed for tests ----

  // The URL of an API path ("/v1/models") under the base URL; none when the
  // base URL is unusable. A trailing "/" or "/v1" of the base is dropped.
  std::optional<std::string> endpoint(std::string_view path) const;
  // The chat-completions body for `request`, asking for `model`.
  static json::Value requestBody(const ModelRequest& request,
                                 const std::optional<std::string>& model);
  // The user message: the prompt, and the schema when the request asks to
  // include it.
  static std::string userMessage(const ModelRequest& request);
  // The generated object in a chat-completions answer. Throws
  // LanguageModelError (refusal, malformedAnswer).
  static json::Value content(std::string_view responseBody);

 private:
  Options options_;
};

// Whether `host` (as written in a URL, IPv6 in brackets or not) is a
// loopback address or "localhost".
bool isLoopbackHost(std::string_view host);

}  // namespace pendro

#endif  // PENDRO_UNDERSTANDING_OPENAI_MODEL_H_
