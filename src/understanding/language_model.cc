/*
 * Renders a generation schema as JSON Schema and supplies the model that analyses talk to.
 * useModelSettings turns settings into options and stores them in one slot shared by the whole
 * process; defaultLanguageModel copies that slot and builds a new model from the copy. The
 * settings must therefore be stored first: until then callers get an UnavailableModel, and a later
 * change reaches only models made after it.
 */
#include "understanding/language_model.h"

#include <mutex>
#include <utility>

#include "understanding/openai_model.h"

namespace pendro {

std::string_view rawValue(ModelAvailability availability) {
  switch (availability) {
    case ModelAvailability::available:
      return "available";
    case ModelAvailability::notEnabled:
      return "notEnabled";
    case ModelAvailability::notReady:
      return "notReady";
    case ModelAvailability::unavailable:
      // Leaves the switch for the shared return, which also serves a value outside the
      // enumerators.
      break;
  }
  return "unavailable";
}

json::Value GenerationSchema::jsonSchema() const {
  json::Value properties = json::Value::object();
  json::Value::Array required;
  // The local `properties` hides the member of the same name, so the loop needs `this->`.
  for (const Property& property : this->properties) {
    json::Value schema = json::Value::object();
    if (property.type == Property::Type::stringArray) {
      schema.set("type", json::Value::string("array"));
      schema.set("description", json::Value::string(property.description));
      json::Value items = json::Value::object();
      items.set("type", json::Value::string("string"));
      schema.set("items", std::move(items));
      if (property.maximumCount) {
        schema.set("maxItems", json::Value::integer(*property.maximumCount));
      }
    } else {
      schema.set("type", json::Value::string("string"));
      schema.set("description", json::Value::string(property.description));
      if (property.type == Property::Type::choice) {
        json::Value::Array choices;
        for (const std::string& choice : property.choices) {
          choices.push_back(json::Value::string(choice));
        }
        schema.set("enum", json::Value::array(std::move(choices)));
      }
    }
    properties.set(property.name, std::move(schema));
    // Each property is required, so the model cannot omit one.
    required.push_back(json::Value::string(property.name));
  }

  json::Value schema = json::Value::object();
  schema.set("type", json::Value::string("object"));
  if (description) schema.set("description", json::Value::string(*description));
  schema.set("properties", std::move(properties));
  schema.set("required", json::Value::array(std::move(required)));
  schema.set("additionalProperties", json::Value::boolean(false));
  return schema;
}

json::Value UnavailableModel::respond(const ModelRequest&) {
  throw LanguageModelError(LanguageModelError::Kind::unavailable, "no language model is available");
}

namespace {

// The machine's model settings; written rarely (at start-up, in tests),
// read by every analysis.
struct MachineModel {
  std::mutex mutex;
  std::optional<OpenAIModel::Options> options;
};

MachineModel& machineModel() {
  // A local static is built on first use, and the language makes that safe when several threads
  // arrive at once.
  static MachineModel model;
  return model;
}

}  // namespace

void useModelSettings(const ModelSettings& settings) {
  // Done before locking, so the mutex is held only for the move.
  std::optional<OpenAIModel::Options> options = OpenAIModel::Options::fromSettings(settings);
  MachineModel& model = machineModel();
  std::lock_guard lock(model.mutex);
  model.options = std::move(options);
}

std::unique_ptr<LanguageModel> defaultLanguageModel() {
  MachineModel& model = machineModel();
  std::unique_lock lock(model.mutex);
  std::optional<OpenAIModel::Options> options = model.options;
  // The copy is complete, so the model is built without holding up other threads.
  lock.unlock();
  if (options) return std::make_unique<OpenAIModel>(std::move(*options));
  return std::make_unique<UnavailableModel>();
}

}  // namespace pendro
