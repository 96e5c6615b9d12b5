/*
 * Exercises the model client against fake HTTP servers and ports that refuse connections, so real
 * requests pass through libcurl. The first tests look at what is sent, the table-driven ones at
 * how bad answers, model listings and base URLs are classified, and the last ones at how settings
 * become options and the default model. Tables build a fresh client for each case and name the
 * case with SCOPED_TRACE, so a failure can be placed and the other cases still run.
 */
#include "understanding/openai_model.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "testing/fake_model_server.h"
#include "understanding/model_settings_testing.h"

namespace pendro {
namespace {

using testing::FakeModelServer;
using testing::RefusingPort;
using Reply = FakeModelServer::Reply;
using ErrorKind = LanguageModelError::Kind;
using namespace std::chrono_literals;

// Leaves includeSchemaInPrompt at its default; the first test relies on that when it looks for the
// schema in the user message.
ModelRequest sampleRequest() {
  ModelRequest request;
  request.instructions = "Lies das Dokument.";
  // The dash and the euro sign are multi-byte in UTF-8, so comparing the prompt after the trip
  // through JSON also checks that they survive.
  request.prompt = "Dokumenttext:\nRechnung Nr. 1 – 12,50 €";
  request.schema.name = "Sample";
  // One property of each of two types: a choice with its permitted values, and a string array with
  // at most 5 items.
  request.schema.properties = {
      {"kind", "Art", GenerationSchema::Property::Type::choice, {"invoice", "other"}, {}},
      {"keywords", "Begriffe", GenerationSchema::Property::Type::stringArray, {}, 5},
  };
  return request;
}

// Short limits keep the cases that wait for a time-out quick. The other options stay at their
// defaults, including the 4 MiB response limit and the ban on remote hosts.
OpenAIModel::Options optionsFor(const std::string& baseUrl) {
  OpenAIModel::Options options;
  options.baseUrl = baseUrl;
  options.responseTimeout = 400ms;
  options.probeTimeout = 400ms;
  options.connectTimeout = 400ms;
  return options;
}

// EXPECT_TRUE does not end the test, so broken text yields a default value here and the failure is
// recorded with the text itself.
json::Value parsed(std::string_view text) {
  std::optional<json::Value> value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(json::Value());
}

TEST(OpenAIModelTest, SendsInstructionsPromptAndSchemaAndReturnsTheGeneratedObject) {
  // The same server also has to answer the model listing, because no name is configured and
  // respond() asks for one first.
  FakeModelServer server(FakeModelServer::chat(R"({"kind":"invoice","keywords":["Strom"]})"));
  OpenAIModel model(optionsFor(server.baseUrl()));
  const ModelRequest request = sampleRequest();

  const json::Value content = model.respond(request);
  EXPECT_EQ(json::write(content), R"({"kind":"invoice","keywords":["Strom"]})");

  // Without a configured name the first listed model is asked for.
  const std::vector<FakeModelServer::Request> seen = server.requests();
  // ASSERT ends the test at a wrong count; the lines below would otherwise index past the end.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/v1/models");
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].target, "/v1/chat/completions");
  EXPECT_EQ(seen[1].header("content-type"), "application/json");
  EXPECT_FALSE(seen[1].header("authorization").has_value());

  const json::Value body = parsed(seen[1].body);
  EXPECT_EQ(json::write(*body.find("model")), R"("fake-model")");
  EXPECT_EQ(json::write(*body.find("stream")), "false");
  const json::Value::Array& messages = body.find("messages")->arrayValue();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].find("role")->stringValue(), "system");
  EXPECT_EQ(messages[0].find("content")->stringValue(), request.instructions);
  EXPECT_EQ(messages[1].find("role")->stringValue(), "user");
  const std::string& user = messages[1].find("content")->stringValue();
  // Searching backwards from position 0 can only match at the very start, which makes this a
  // prefix test.
  EXPECT_EQ(user.rfind(request.prompt + "\n\n", 0), 0u) << user;
  EXPECT_NE(user.find(json::write(request.schema.jsonSchema())), std::string::npos) << user;

  const json::Value* format = body.find("response_format");
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->find("type")->stringValue(), "json_schema");
  const json::Value* schema = format->find("json_schema");
  EXPECT_EQ(schema->find("name")->stringValue(), "Sample");
  // Compared as written text, so the order of the keys counts as well. A choice becomes a string
  // with an enum, and the array's limit of 5 becomes maxItems.
  EXPECT_EQ(json::write(*schema->find("schema")),
            R"({"type":"object","properties":{"kind":{"type":"string","description":"Art",)"
            R"("enum":["invoice","other"]},"keywords":{"type":"array","description":"Begriffe",)"
            R"("items":{"type":"string"},"maxItems":5}},"required":["kind","keywords"],)"
            R"("additionalProperties":false})");
}

TEST(OpenAIModelTest, NamedModelAndKeyGoStraightToTheChatWithoutSchemaWhenNotAsked) {
  FakeModelServer server(FakeModelServer::chat(R"({"kind":"other"})"));
  // The extra /v1/ must be trimmed by endpoint(); otherwise the target checked below would contain
  // /v1 twice.
  OpenAIModel::Options options = optionsFor(server.baseUrl() + "/v1/");
  options.model = "qwen2.5:7b";
  options.apiKey = "geheim";
  OpenAIModel model(options);
  ModelRequest request = sampleRequest();
  request.includeSchemaInPrompt = false;

  model.respond(request);
  const std::vector<FakeModelServer::Request> seen = server.requests();
  // A configured name makes the listing needless, so the chat call is the only request.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/v1/chat/completions");
  EXPECT_EQ(seen[0].header("authorization"), "Bearer geheim");
  const json::Value body = parsed(seen[0].body);
  EXPECT_EQ(body.find("model")->stringValue(), "qwen2.5:7b");
  // Equality, not a prefix: with the flag off nothing may be added to the prompt.
  EXPECT_EQ(body.find("messages")->arrayValue()[1].find("content")->stringValue(), request.prompt);
}

// One bad reply of the server and the error kind that respond() must make of it.
struct FailureCase {
  const char* name;
  Reply reply;
  ErrorKind expected;
};

Reply withStatus(int status, std::string body) {
  Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}
// For replies that misbehave below the level of HTTP statuses, such as silence, a closed
// connection or bytes that are no HTTP.
Reply ofMode(Reply::Mode mode, std::string body = {}) {
  Reply reply;
  reply.mode = mode;
  reply.body = std::move(body);
  return reply;
}
Reply delayed(Reply reply, std::chrono::milliseconds delay) {
  reply.delay = delay;
  return reply;
}
// The two settings of announce reach different guards: an announced length can be refused by
// libcurl before the body is read, while an unannounced one has to be stopped by collect().
Reply streamed(uint64_t bytes, bool announce) {
  Reply reply;
  reply.mode = Reply::Mode::stream;
  reply.streamBytes = bytes;
  reply.announceLength = announce;
  return reply;
}

// Covers the error kinds that respond() can raise once the URL is usable. The delay of 10 s lies
// far beyond the 400 ms limit, and the 100 MiB bodies far beyond the limit of 4 MiB.
TEST(OpenAIModelTest, EveryBadAnswerIsAnErrorOfItsKind) {
  const std::vector<FailureCase> cases = {
      {"refusal", FakeModelServer::refusal("Dazu kann ich nichts sagen."), ErrorKind::refusal},
      {"content not JSON", FakeModelServer::chat("{kind: invoice"), ErrorKind::malformedAnswer},
      {"content an array", FakeModelServer::chat("[1,2]"), ErrorKind::malformedAnswer},
      {"cut off", FakeModelServer::chat(R"({"kind":"inv)", "length"), ErrorKind::malformedAnswer},
      {"filtered", FakeModelServer::chat("", "content_filter"), ErrorKind::refusal},
      {"body not JSON", withStatus(200, "<html>hallo</html>"), ErrorKind::malformedAnswer},
      {"no choices", withStatus(200, R"({"choices":[]})"), ErrorKind::malformedAnswer},
      {"server error", withStatus(500, R"({"error":{"message":"context too long"}})"),
       ErrorKind::serverError},
      {"loading", withStatus(503, R"({"error":{"message":"Loading model"}})"),
       ErrorKind::serverError},
      {"slow", delayed(FakeModelServer::chat(R"({"kind":"other"})"), 10s), ErrorKind::timedOut},
      {"silent", ofMode(Reply::Mode::silent), ErrorKind::timedOut},
      {"closed", ofMode(Reply::Mode::close), ErrorKind::transport},
      {"garbage", ofMode(Reply::Mode::garbage, "\x01\x02 nonsense \xff\r\n\r\n"),
       ErrorKind::transport},
      {"huge, streamed", streamed(100u << 20, false), ErrorKind::responseTooLarge},
      {"huge, announced", streamed(100u << 20, true), ErrorKind::responseTooLarge},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeModelServer server(c.reply);
    OpenAIModel::Options options = optionsFor(server.baseUrl());
    // With a name set there is no listing request, so the bad reply meets the chat call itself.
    options.model = "fake-model";
    OpenAIModel model(options);
    try {
      model.respond(sampleRequest());
      // Reached only when respond() returns. The failure is recorded and the loop goes on with the
      // next case.
      ADD_FAILURE() << "no error";
    } catch (const LanguageModelError& error) {
      EXPECT_EQ(error.kind(), c.expected) << error.what();
    }
  }
}

TEST(OpenAIModelTest, ContentInACodeFenceIsAccepted) {
  // The answer also lacks finish_reason and refusal, which content() accepts as absent.
  const json::Value content = OpenAIModel::content(
      R"({"choices":[{"message":{"content":"```json\n{\"kind\":\"tax\"}\n```"}}]})");
  EXPECT_EQ(json::write(content), R"({"kind":"tax"})");
}

// What the server replies to the listing request, the configured model name if there is one, and
// the availability that follows.
struct AvailabilityCase {
  const char* name;
  std::optional<Reply> listing;  // none: a refusing port
  std::optional<std::string> model;
  ModelAvailability expected;
};

// The two empty lists show the effect of a name: without one there is no id to ask for and the
// model is notReady, with one the listing itself is enough. A status of 200 without a data array
// is not enough even with a name.
TEST(OpenAIModelTest, AvailabilityFollowsTheModelListing) {
  const std::vector<AvailabilityCase> cases = {
      {"listed", FakeModelServer::models({"a"}), std::nullopt, ModelAvailability::available},
      {"empty list", FakeModelServer::models({}), std::nullopt, ModelAvailability::notReady},
      {"empty list, named", FakeModelServer::models({}), "a", ModelAvailability::available},
      {"loading", withStatus(503, R"({"error":{"message":"Loading model"}})"), std::nullopt,
       ModelAvailability::notReady},
      {"no listing", withStatus(200, R"({"status":"ok"})"), "a", ModelAvailability::notReady},
      {"silent", ofMode(Reply::Mode::silent), "a", ModelAvailability::notReady},
      {"refused", std::nullopt, std::nullopt, ModelAvailability::notReady},
  };
  for (const AvailabilityCase& c : cases) {
    SCOPED_TRACE(c.name);
    RefusingPort refusing;
    std::optional<FakeModelServer> server;
    if (c.listing) {
      // The handler gives the case's reply to whatever is requested, so it also stands in for the
      // listing.
      server.emplace(FakeModelServer::Handler(
          [listing = *c.listing](const FakeModelServer::Request&) { return listing; }));
    }
    // Without a server the client is pointed at the refusing port; the failed connection must come
    // out as notReady, not as an exception.
    OpenAIModel::Options options = optionsFor(server ? server->baseUrl() : refusing.baseUrl());
    options.model = c.model;
    EXPECT_EQ(OpenAIModel(options).availability(), c.expected);
  }
}

// Checks the URL rules on endpoint() alone, then that both public calls stop at a refused URL.
TEST(OpenAIModelTest, UnusableOrRemoteURLsAreNeverContacted) {
  // An endpoint of none marks a base URL that must be refused.
  struct Case {
    std::string baseUrl;
    bool allowRemote;
    std::optional<std::string> endpoint;
  };
  // The host 127.0.0.1.example begins like a loopback address but is a name, so it must be
  // refused. The same remote host appears twice, to show that allowRemote alone changes the
  // outcome.
  const std::vector<Case> cases = {
      {"http://127.0.0.1:8080", false, "http://127.0.0.1:8080/v1/models"},
      {"http://127.0.0.1:8080/", false, "http://127.0.0.1:8080/v1/models"},
      {"http://127.0.0.1:8080/v1", false, "http://127.0.0.1:8080/v1/models"},
      {"HTTP://LOCALHOST:11434/v1/", false, "HTTP://LOCALHOST:11434/v1/models"},
      {"http://[::1]:8080/llm", false, "http://[::1]:8080/llm/v1/models"},
      {"https://127.0.0.2", false, "https://127.0.0.2/v1/models"},
      {"http://192.0.2.7:8080", false, std::nullopt},
      {"http://model.example:8080", false, std::nullopt},
      {"http://127.0.0.1.example:8080", false, std::nullopt},
      {"http://model.example:8080", true, "http://model.example:8080/v1/models"},
      {"ftp://127.0.0.1", false, std::nullopt},
      {"127.0.0.1:8080", false, std::nullopt},
      {"http://user:pw@127.0.0.1:8080", false, std::nullopt},
      {"http://127.0.0.1:8080/?x=1", false, std::nullopt},
      {"http://[::1", false, std::nullopt},
      {"http://", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baseUrl);
    OpenAIModel::Options options = optionsFor(c.baseUrl);
    options.allowRemote = c.allowRemote;
    OpenAIModel model(options);
    EXPECT_EQ(model.endpoint("/v1/models"), c.endpoint);
    // Usable URLs are not called, since the test starts no server behind them.
    if (!c.endpoint) {
      EXPECT_EQ(model.availability(), ModelAvailability::unavailable);
      try {
        model.respond(sampleRequest());
        ADD_FAILURE() << "no error";
      } catch (const LanguageModelError& error) {
        EXPECT_EQ(error.kind(), ErrorKind::unavailable);
      }
    }
  }
}

TEST(OpenAIModelTest, LoopbackHosts) {
  for (const char* host :
       {"127.0.0.1", "127.255.0.9", "localhost", "LocalHost", "::1", "[::1]", "::ffff:127.0.0.1"}) {
    EXPECT_TRUE(isLoopbackHost(host)) << host;
  }
  for (const char* host : {"", "10.0.0.1", "128.0.0.1", "::2", "::ffff:10.0.0.1", "localhost.",
                           "my.localhost.example", "127.1"}) {
    EXPECT_FALSE(isLoopbackHost(host)) << host;
  }
}

TEST(OpenAIModelOptions, OptionsComeFromTheSettings) {
  ModelSettings settings;
  // Settings without a URL mean that there is no model at all, so no options come back.
  EXPECT_FALSE(OpenAIModel::Options::fromSettings(settings).has_value());
  settings.url = "";
  EXPECT_FALSE(OpenAIModel::Options::fromSettings(settings).has_value());

  settings.url = "http://127.0.0.1:8080";
  std::optional<OpenAIModel::Options> defaults = OpenAIModel::Options::fromSettings(settings);
  // ASSERT guards the dereferences that follow.
  ASSERT_TRUE(defaults.has_value());
  EXPECT_EQ(defaults->baseUrl, "http://127.0.0.1:8080");
  EXPECT_FALSE(defaults->model.has_value());
  EXPECT_FALSE(defaults->apiKey.has_value());
  EXPECT_FALSE(defaults->allowRemote);
  EXPECT_EQ(defaults->responseTimeout, 60s);
  EXPECT_EQ(defaults->connectTimeout, 3s);
  EXPECT_EQ(defaults->maximumResponseBytes, 4u << 20);

  settings.name = "llama3.2";
  settings.apiKey = "k";
  settings.allowRemote = "1";
  settings.timeout = "120";
  std::optional<OpenAIModel::Options> set = OpenAIModel::Options::fromSettings(settings);
  EXPECT_EQ(set->model, "llama3.2");
  EXPECT_EQ(set->apiKey, "k");
  EXPECT_TRUE(set->allowRemote);
  EXPECT_EQ(set->responseTimeout, 120s);

  // 0 and 601 lie just outside the range, and 10s has text after its number. The setting held a
  // valid 120 before, yet 60 s comes out, because each call starts from fresh options.
  for (const char* bad : {"0", "601", "abc", "10s", "-5"}) {
    settings.timeout = bad;
    EXPECT_EQ(OpenAIModel::Options::fromSettings(settings)->responseTimeout, 60s) << bad;
  }
  // Only the exact text 1 grants permission, so other words of consent leave remote hosts refused.
  settings.allowRemote = "yes";
  EXPECT_FALSE(OpenAIModel::Options::fromSettings(settings)->allowRemote);
}

using DefaultModelTest = testing::ModelSettingsTest;

TEST_F(DefaultModelTest, TheDefaultModelIsTheConfiguredServer) {
  // The fixture has cleared the settings, so this is the state without any configured server.
  EXPECT_EQ(defaultLanguageModel()->availability(), ModelAvailability::unavailable);

  RefusingPort refusing;
  // Asks for the default model anew after each change of settings. A URL that is usable but
  // refuses connections moves the answer from unavailable to notReady.
  useServer(refusing.baseUrl());
  EXPECT_EQ(defaultLanguageModel()->availability(), ModelAvailability::notReady);

  FakeModelServer server(FakeModelServer::chat(R"({"kind":"other"})"));
  useServer(server.baseUrl());
  EXPECT_EQ(defaultLanguageModel()->availability(), ModelAvailability::available);
  // Goes through the whole path once more, from the settings to the generated object, with the
  // model name taken from the listing.
  EXPECT_EQ(json::write(defaultLanguageModel()->respond(sampleRequest())), R"({"kind":"other"})");
}

}  // namespace
}  // namespace pendro
