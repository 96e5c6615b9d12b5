// The language model that analyses documents, seen from the analyzers: whether
// it can be used right now, and one structured request (instructions, prompt
// and the schema the answer must follow) that yields generated JSON content.
// The model itself is a local server speaking the OpenAI-compatible chat API
// (openai_model.h); tests put fakes in its place.
#ifndef PENDRO_UNDERSTANDING_LANGUAGE_MODEL_H_
#define PENDRO_UNDERSTANDING_LANGUAGE_MODEL_H_

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/model_settings.h"

namespace pendro {

// Why the model can or cannot be used.
enum class ModelAvailability {
  available,
  notEnabled,   // the user has not switched the model features on
  notReady,     // configured, but not (yet) answering or still loading
  unavailable,  // not configured, not allowed, or any other reason
};

std::string_view rawValue(ModelAvailability availability);

// The shape of a generated value: an object with named properties, each with
// a description for the model and an optional guide. Rendered as JSON Schema
// both for constrained decoding and for the prompt.
struct GenerationSchema {
  struct Property {
    enum class Type { string, stringArray, choice };
    std::string name;
    std::string description;
    Type type = Type::string;
    std::vector<std::string> choices;  // the allowed texts of a choice
    std::optional<int> maximumCount;   // the most elements of an array
  };

  std::string name;
  std::optional<std::string> description;
  std::vector<Property> properties;

  // {"type":"object","properties":{…},"required":[every property],
  //  "additionalProperties":false}, properties in declaration order.
  json::Value jsonSchema() const;
};

struct ModelRequest {
  std::string instructions;
  std::string prompt;
  GenerationSchema schema;
  // Whether the schema is also told to the model in words, beside the
  // constrained decoding (the descriptions only reach the model this way).
  bool includeSchemaInPrompt = true;
};

// Every way a request can fail. The analyzers treat them all alike (they
// fall back to the rules); the kind is there for logs and tests.
class LanguageModelError : public std::runtime_error {
 public:
  enum class Kind {
    unavailable,       // not configured or not allowed
    transport,         // no connection, connection lost, malformed HTTP
    timedOut,          // no complete answer within the time-out
    responseTooLarge,  // the answer exceeded the size cap
    serverError,       // an HTTP status other than 2xx
    refusal,           // the model declined to answer
    malformedAnswer,   // not the JSON the API or the schema promises
  };
  LanguageModelError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

class LanguageModel {
 public:
  virtual ~LanguageModel() = default;
  // Asked anew on each call; may contact the model.
  virtual ModelAvailability availability() = 0;
  // The generated content, a JSON object meant to follow `request.schema`
  // (the caller decodes and checks it). Throws LanguageModelError.
  virtual json::Value respond(const ModelRequest& request) = 0;
};

// A model that is never available and fails every request; stands in when
// none is configured.
class UnavailableModel final : public LanguageModel {
 public:
  explicit UnavailableModel(ModelAvailability reason = ModelAvailability::unavailable)
      : reason_(reason) {}
  ModelAvailability availability() override { return reason_; }
  json::Value respond(const ModelRequest& request) override;

 private:
  ModelAvailability reason_;
};

// Sets the model of this machine from the settings the program read at its
// start (see openai_model.h); without a URL there is none. Called by the
// programs once before any analysis runs, and by tests between theirs.
void useModelSettings(const ModelSettings& settings);

// The model of this machine: the chat server of the settings last given to
// useModelSettings, else an UnavailableModel. Made anew on each call, so
// every analysis has its own session. Safe to call from any thread.
std::unique_ptr<LanguageModel> defaultLanguageModel();

}  // namespace pendro

#endif  // PENDRO_UNDERSTANDING_LANGUAGE_MODEL_H_
