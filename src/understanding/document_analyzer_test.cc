/*
 * Checks which engine answers an analysis, and with which version, as the language model comes,
 * goes or fails. Scripted models cover the choice in memory, a local fake server covers the same
 * path over HTTP, and the settings tests let the configuration pick the model. Wherever the rules
 * must answer, the result is compared with a direct run of the rules on the same document, so a
 * partly used model reply would show. Recorded requests prove whether the model was asked at all.
 */
#include "understanding/document_analyzer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/pdf_document.h"
#include "platform/pdf_writer_testing.h"
#include "testing/document_dates.h"
#include "testing/fake_model_server.h"
#include "testing/temp_folder.h"
#include "understanding/document_reader.h"
#include "understanding/model_analyzer.h"
#include "understanding/model_settings_testing.h"
#include "understanding/openai_model.h"
#include "understanding/rule_analyzer.h"
#include "understanding/sample_documents_testing.h"
#include "understanding/scripted_model_testing.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;
namespace DA = DocumentAnalyzer;
using Engine = DocumentInsight::Engine;
using testing::FakeModelServer;
using testing::ScriptedModel;
using Reply = FakeModelServer::Reply;
using namespace std::chrono_literals;

// A complete reading that the analyzer accepts. It states no amount, so an amount in an insight
// built on it comes from the document's text.
constexpr const char* kValidReading =
    R"({"kind":"invoice","issuer":"Stadtwerke Musterstadt","title":"Strom",)"
    R"("summary":"Stromrechnung für März.","keywords":["Strom"],)"
    R"("nextStep":"Bis 30.03.2024 überweisen"})";

Date scanned() { return testing::documentNoon(2024, 3, 10); }

// Built by hand, without a PDF or the reader: each amount and date carries the line of the text it
// was found in.
ReadDocument sampleDocument() {
  ReadDocument document;
  document.text =
      "Stadtwerke Musterstadt GmbH\nRechnung Nr. 4711\nRechnungsdatum: 05.03.2024\n"
      "Gesamtbetrag: 84,20 €";
  document.amounts = {{*Decimal::parse("84.20"), "EUR", "Gesamtbetrag: 84,20 €"}};
  document.dates = {{testing::documentNoon(2024, 3, 5), "Rechnungsdatum: 05.03.2024"}};
  return document;
}

// The rules' insight up to the moment of analysis.
void expectRulesInsight(DocumentInsight insight, const ReadDocument& document) {
  DocumentInsight expected = RuleAnalyzer::analyze(document, scanned());
  EXPECT_EQ(insight.engine, Engine::rules);
  EXPECT_EQ(insight.version, 12);
  // The two analyses ran at different moments. Taking over the time lets the comparison below
  // cover every other field; `insight` is a copy, so the caller's stays as it was.
  insight.analyzedAt = expected.analyzedAt;
  EXPECT_EQ(insight, expected);
}

// A small invoice PDF with a text layer, removed with the object.
class InvoicePdf {
 public:
  InvoicePdf() {
    testing::PdfSpec spec;
    spec.pages = {samples::stadtwerkeInvoicePage()};
    path_ = folder_.path() / "rechnung.pdf";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a test opens it.
    std::ofstream(path_, std::ios::binary) << testing::writePdf(spec);
  }
  const fs::path& path() const { return path_; }

 private:
  testing::TempDir folder_;
  fs::path path_;
};

// The numbers are written out instead of taken from the constants, so raising either version fails
// here until the table follows.
TEST(DocumentAnalyzerTest, CapabilityAndVersionFollowTheModelsAvailability) {
  struct Case {
    ModelAvailability availability;
    DA::Capability capability;
    int version;
  };
  const std::vector<Case> cases = {
      {ModelAvailability::available, DA::Capability::onDeviceModel, 106},
      {ModelAvailability::notEnabled, DA::Capability::modelNotEnabled, 12},
      {ModelAvailability::notReady, DA::Capability::modelNotReady, 12},
      {ModelAvailability::unavailable, DA::Capability::rulesOnly, 12},
  };
  for (const Case& c : cases) {
    // The empty object is no valid reading, which does not matter here: the calls below look at
    // the availability alone.
    ScriptedModel model(c.availability, ScriptedModel::answering("{}"));
    EXPECT_EQ(DA::capability(model), c.capability) << rawValue(c.availability);
    EXPECT_EQ(DA::currentVersion(model), c.version) << rawValue(c.availability);
  }
}

TEST(DocumentAnalyzerTest, TheModelAnswersWhenAvailableAndTheRulesOtherwise) {
  const ReadDocument document = sampleDocument();

  for (ModelAvailability unavailable : {ModelAvailability::notEnabled, ModelAvailability::notReady,
                                        ModelAvailability::unavailable}) {
    SCOPED_TRACE(rawValue(unavailable));
    // A valid answer stands ready, so asking the model by mistake would give a model insight
    // instead of passing unnoticed.
    ScriptedModel model(unavailable, ScriptedModel::answering(kValidReading));
    expectRulesInsight(DA::analyze(document, scanned(), model), document);
    EXPECT_TRUE(model.requests.empty());
  }

  ScriptedModel answering(ModelAvailability::available, ScriptedModel::answering(kValidReading));
  DocumentInsight insight = DA::analyze(document, scanned(), answering);
  EXPECT_EQ(insight.engine, Engine::onDeviceModel);
  EXPECT_EQ(insight.version, 106);
  EXPECT_EQ(insight.summary, "Stromrechnung für März.");
  EXPECT_EQ(insight.facts->nextStep, "Bis 30.03.2024 überweisen");
  EXPECT_EQ(answering.requests.size(), 1u);

  // The model went away while it answered: its insight, with the rules'
  // version of the moment.
  ScriptedModel leaving({ModelAvailability::available, ModelAvailability::notReady},
                        ScriptedModel::answering(kValidReading));
  // analyze() asks for the availability once to choose the engine and once more for the version.
  // The first answer lets the model run, the second turns 106 into 12 while the engine stays the
  // model.
  insight = DA::analyze(document, scanned(), leaving);
  EXPECT_EQ(insight.engine, Engine::onDeviceModel);
  EXPECT_EQ(insight.version, 12);
}

TEST(DocumentAnalyzerTest, EveryModelFailureFallsBackToTheRules) {
  using Script = ScriptedModel::Script;
  // Two replies that break the schema and two exceptions. The last throws an int, which no handler
  // for std::exception would catch, so analyze() needs its catch (...).
  const std::vector<std::pair<const char*, Script>> failures = {
      {"unknown kind",
       ScriptedModel::answering(R"({"kind":"rechnung","issuer":"","title":"","summary":"",)"
                                R"("keywords":[],"nextStep":""})")},
      {"missing property", ScriptedModel::answering(R"({"kind":"invoice"})")},
      {"model error",
       [](const ModelRequest&) -> json::Value {
         throw LanguageModelError(LanguageModelError::Kind::timedOut, "zu langsam");
       }},
      {"anything else", [](const ModelRequest&) -> json::Value { throw 42; }},
  };
  const ReadDocument document = sampleDocument();
  for (const auto& [name, script] : failures) {
    SCOPED_TRACE(name);
    ScriptedModel model(ModelAvailability::available, script);
    expectRulesInsight(DA::analyze(document, scanned(), model), document);
    // The model was really asked, and only once: a failure leads to the rules without a second
    // try.
    EXPECT_EQ(model.requests.size(), 1u);
  }
}

struct ServerCase {
  const char* name;
  Reply reply;
  Engine engine;
  int version;
};

// Changes its own copy of the reply, so a ready-made one can be wrapped in place within the table
// of cases.
Reply delayed(Reply reply, std::chrono::milliseconds delay) {
  reply.delay = delay;
  return reply;
}
Reply ofMode(Reply::Mode mode, std::string body = {}) {
  Reply reply;
  reply.mode = mode;
  reply.body = std::move(body);
  return reply;
}
// 100u << 20 is 104,857,600 bytes, given as a count so that the table need not hold a body of that
// size.
Reply huge() {
  Reply reply;
  reply.mode = Reply::Mode::stream;
  reply.streamBytes = 100u << 20;
  return reply;
}

TEST(DocumentAnalyzerTest, APdfThroughARealServerGivesTheModelsInsightOrTheRules) {
  const std::vector<ServerCase> cases = {
      {"valid reading", FakeModelServer::chat(kValidReading), Engine::onDeviceModel, 106},
      {"unknown kind",
       FakeModelServer::chat(R"({"kind":"rechnung","issuer":"","title":"","summary":"",)"
                             R"("keywords":[],"nextStep":""})"),
       Engine::rules, 12},
      {"invalid JSON", FakeModelServer::chat(R"({"kind":"invoice",)"), Engine::rules, 12},
      {"refusal", FakeModelServer::refusal("Das kann ich nicht."), Engine::rules, 12},
      {"slow", delayed(FakeModelServer::chat(kValidReading), 10s), Engine::rules, 12},
      {"never answers", ofMode(Reply::Mode::silent), Engine::rules, 12},
      {"closed connection", ofMode(Reply::Mode::close), Engine::rules, 12},
      {"garbage", ofMode(Reply::Mode::garbage, "GARBAGE\r\n\r\n\xff"), Engine::rules, 12},
      {"100 MB", huge(), Engine::rules, 12},
  };
  InvoicePdf pdf;
  // Read once, outside the loop: each case analyses the same file, so its text and the rules'
  // insight must match this reading whatever the server does.
  const ReadDocument read = DocumentReader::read(pdf.path());
  ASSERT_NE(read.text.find("Rechnung Nr. 4711"), std::string::npos) << read.text;

  for (const ServerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A server for each case, so that requests() holds nothing from the case before.
    FakeModelServer server(c.reply);
    OpenAIModel::Options options;
    options.baseUrl = server.baseUrl();
    // Keeps the cases that hang short: the slow reply comes after 10 s, twenty times this limit,
    // and the silent server would otherwise hold up the test.
    options.responseTimeout = 500ms;
    OpenAIModel model(options);

    const DA::Analysis analysis = DA::analyze(pdf.path(), scanned(), model);
    EXPECT_EQ(analysis.text, read.text);
    EXPECT_EQ(analysis.insight.engine, c.engine);
    EXPECT_EQ(analysis.insight.version, c.version);
    if (c.engine == Engine::rules) expectRulesInsight(analysis.insight, read);

    // What the server heard: the instructions, the prompt over the read
    // text and the reading schema.
    const std::vector<FakeModelServer::Request> seen = server.requests();
    // Looked up by target, not position, because the availability probe also reaches the server.
    auto chat = std::find_if(seen.begin(), seen.end(), [](const FakeModelServer::Request& r) {
      return r.target == "/v1/chat/completions";
    });
    // This holds for the failing cases too: the request goes out in full before the reply can go
    // wrong.
    ASSERT_NE(chat, seen.end());
    const std::optional<json::Value> body = json::parse(chat->body);
    ASSERT_TRUE(body.has_value());
    const json::Value::Array& messages = body->find("messages")->arrayValue();
    EXPECT_EQ(messages[0].find("content")->stringValue(), ModelAnalyzer::instructions());
    // Rebuilt from the same text and hints as in the analysis. The message only has to start with
    // it, since more follows after the blank line.
    const std::string prompt =
        ModelAnalyzer::prompt(read.text, ModelAnalyzer::hints(read, scanned()));
    EXPECT_TRUE(messages[1].find("content")->stringValue().starts_with(prompt + "\n\n"));
    // The prompt above comes from the code under test, so this fixed text checks on its own that
    // the amount and a date reached the hints.
    EXPECT_NE(prompt.find("Vom System erkannt: Betrag: 84.2 EUR; Datum: "), std::string::npos)
        << prompt;
    const json::Value* schema = body->find("response_format")->find("json_schema");
    EXPECT_EQ(schema->find("name")->stringValue(), "Reading");
    // Both schemas are compared in written form, so the order of their properties counts as well.
    EXPECT_EQ(json::write(*schema->find("schema")),
              json::write(ModelAnalyzer::readingSchema().jsonSchema()));
  }
}

// The PDF is opened before the engine is chosen. A file with only a PDF header and a path that
// does not exist must fail alike, and the rules do not step in for either.
TEST(DocumentAnalyzerTest, AnUnreadablePdfFailsWithoutAskingTheModel) {
  testing::TempDir folder;
  const fs::path path = folder.path() / "kaputt.pdf";
  std::ofstream(path, std::ios::binary) << "%PDF-1.4\nkein PDF";
  ScriptedModel model(ModelAvailability::available, ScriptedModel::answering(kValidReading));
  EXPECT_THROW(DA::analyze(path, scanned(), model), CorruptFileError);
  EXPECT_THROW(DA::analyze(fs::path("/nonexistent/pendro.pdf"), scanned(), model),
               CorruptFileError);
  EXPECT_TRUE(model.requests.empty());
}

using DocumentAnalyzerSettingsTest = testing::ModelSettingsTest;

// The steps build on one another: each useServer() replaces the settings before it, and the calls
// without a model argument must notice at once, as they fetch the machine's model anew.
TEST_F(DocumentAnalyzerSettingsTest, TheModelSettingsChooseTheEngine) {
  InvoicePdf pdf;

  EXPECT_EQ(DA::capability(), DA::Capability::rulesOnly);
  EXPECT_EQ(DA::currentVersion(), 12);
  EXPECT_EQ(DA::analyze(pdf.path(), scanned()).insight.engine, Engine::rules);

  // Remote hosts are not contacted unless allowed.
  useServer("http://192.0.2.1:8080");
  // rulesOnly, not modelNotReady as for the refusing port below: a host that is not allowed counts
  // as no model, not as one that fails to answer.
  EXPECT_EQ(DA::capability(), DA::Capability::rulesOnly);

  testing::RefusingPort refusing;
  useServer(refusing.baseUrl());
  EXPECT_EQ(DA::capability(), DA::Capability::modelNotReady);
  EXPECT_EQ(DA::currentVersion(), 12);
  EXPECT_EQ(DA::analyze(pdf.path(), scanned()).insight.engine, Engine::rules);

  FakeModelServer server(FakeModelServer::chat(kValidReading));
  // The address ends in /v1 here and not in the server cases above, yet the targets are the same:
  // the path must not be doubled.
  useServer(server.baseUrl() + "/v1", "llama-3.2-3b");
  EXPECT_EQ(DA::capability(), DA::Capability::onDeviceModel);
  EXPECT_EQ(DA::currentVersion(), 106);
  const DA::Analysis analysis = DA::analyze(pdf.path(), scanned());
  EXPECT_EQ(analysis.insight.engine, Engine::onDeviceModel);
  EXPECT_EQ(analysis.insight.version, 106);
  EXPECT_EQ(analysis.insight.category, DocumentCategory::invoice);
  // The reply names no amount, so this one was taken from the page.
  EXPECT_EQ(analysis.insight.amount, Decimal::parse("84.2"));

  // Probe, chat, probe again for the version; the configured model is asked for.
  const std::vector<FakeModelServer::Request> seen = server.requests();
  // Checked from the end, because the capability and version calls above have sent probes of their
  // own. `targets` runs parallel to `seen`, so size() - 2 finds the chat request in both.
  std::vector<std::string> targets;
  for (const FakeModelServer::Request& r : seen) targets.push_back(r.method + " " + r.target);
  EXPECT_EQ(targets.back(), "GET /v1/models");
  ASSERT_GE(targets.size(), 2u);
  EXPECT_EQ(targets[targets.size() - 2], "POST /v1/chat/completions");
  const std::optional<json::Value> body = json::parse(seen[seen.size() - 2].body);
  ASSERT_TRUE(body.has_value());
  // Compared as written JSON, hence the quotes within the raw string.
  EXPECT_EQ(json::write(*body->find("model")), R"("llama-3.2-3b")");
}

}  // namespace
}  // namespace pendro
