/*
 * Talks to a chat-completions HTTP server through libcurl and turns its answer into one JSON
 * object or a LanguageModelError. A request passes from endpoint(), which vets the base URL and
 * builds the address, through requestBody() and exchange() to content(), which digs the generated
 * object out of the answer. Without a configured model name, respond() first fetches the model
 * listing and takes its first usable id. The loopback rule is applied twice: to the host as
 * written in the URL, and to the resolved address when a socket is opened. Each exchange uses a
 * curl handle of its own.
 */
#include "understanding/openai_model.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include "base/text.h"

namespace pendro {
namespace {

using std::chrono::milliseconds;
using Kind = LanguageModelError::Kind;

// libcurl wants its global set-up done once before any handle exists.
void initializeCurl() {
  // A function-local static is initialized once even when several threads arrive together. Later
  // calls only look at the stored result, so a failed start throws again on each call.
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (result != CURLE_OK) throw LanguageModelError(Kind::transport, "libcurl cannot start");
}

// Judges the binary address, not its spelling. Address families other than IPv4 and IPv6 count as
// not loopback.
bool isLoopbackAddress(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) && v6->sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

// Refuses, before any byte is sent, a connection to an address that is not
// loopback: a host name may resolve anywhere.
curl_socket_t openSocket(void* allowRemote, curlsocktype, curl_sockaddr* address) {
  // The pointer leads to the flag in exchange(). CURL_SOCKET_BAD makes libcurl give up on this
  // address; when no other one works, exchange() reports a transport error.
  if (!*static_cast<const bool*>(allowRemote) && !isLoopbackAddress(&address->addr)) {
    return CURL_SOCKET_BAD;
  }
  // SOCK_CLOEXEC closes the descriptor when the process executes another program.
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Gathers the response body for collect(). A limit of 0 lets no data in, so exchange() sets it
// before the transfer starts.
struct Sink {
  std::string body;
  size_t limit = 0;
  bool overflowed = false;
};

// Called by libcurl for each piece received. The limit is tested before appending, so body never
// grows past it; a body of exactly limit bytes still passes.
size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t bytes = size * count;
  if (sink->body.size() + bytes > sink->limit) {
    // libcurl reports the stop only as a write error. This flag lets exchange() tell an oversized
    // answer from a broken transfer.
    sink->overflowed = true;
    return 0;  // makes libcurl stop the transfer
  }
  sink->body.append(data, bytes);
  return bytes;
}

// Stands for any completed exchange, error statuses included, so the callers have to check the
// status themselves.
struct HttpAnswer {
  long status = 0;
  std::string body;
};

// Lets unique_ptr release the handle on each way out of exchange(), the throws included.
struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One bounded HTTP exchange: GET, or POST of a JSON body.
HttpAnswer exchange(const OpenAIModel::Options& options, const std::string& url,
                    const std::string* postBody, milliseconds timeout) {
  initializeCurl();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) throw LanguageModelError(Kind::transport, "libcurl has no handle");
  CURL* h = curl.get();

  // libcurl is given the addresses of allowRemote and sink and uses them in the callbacks, so both
  // must live until curl_easy_perform() returns.
  bool allowRemote = options.allowRemote;
  Sink sink;
  sink.limit = options.maximumResponseBytes;

  std::unique_ptr<curl_slist, HeaderDeleter> headers;
  auto addHeader = [&headers](const std::string& line) {
    // Appending returns the list's head, or null (and leaves the list alone).
    curl_slist* head = curl_slist_append(headers.get(), line.c_str());
    if (head == nullptr) throw LanguageModelError(Kind::transport, "out of memory");
    // Only the first append creates a head. Later ones return the head already owned here, and
    // resetting to it would free the list still in use.
    if (!headers) headers.reset(head);
  };
  addHeader("Accept: application/json");
  addHeader("Expect:");  // no 100-continue round trip
  if (options.apiKey) addHeader("Authorization: Bearer " + *options.apiKey);
  if (postBody != nullptr) addHeader("Content-Type: application/json");

  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // libcurl refuses other schemes by itself, in addition to the check in endpoint().
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_PROXY, "");  // never through a proxy
  // A redirect comes back as its plain 3xx status, which availability() turns into notReady and
  // respond() into a serverError.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for time-outs, which do not mix well with threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
  // This limit covers the whole exchange, connecting included. With the defaults a probe ends
  // after 2000 ms, before its connect limit of 3000 ms could apply.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  // Stops early when the server announces too great a length. An answer without a length is caught
  // by collect().
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(options.maximumResponseBytes));
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, openSocket);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &allowRemote);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  if (postBody != nullptr) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl does not copy these bytes, so the string must outlive the transfer, as the local
    // body in respond() does. The size is given explicitly instead of being found by searching for
    // a null byte.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, postBody->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()));
  }

  const CURLcode code = curl_easy_perform(h);
  if (code == CURLE_OPERATION_TIMEDOUT) {
    throw LanguageModelError(Kind::timedOut, "the model server did not answer in time");
  }
  // Has to come before the general check below, which would report an overflow as a transport
  // error.
  if (sink.overflowed || code == CURLE_FILESIZE_EXCEEDED) {
    throw LanguageModelError(Kind::responseTooLarge, "the model server's answer is too large");
  }
  if (code != CURLE_OK) {
    throw LanguageModelError(Kind::transport,
                             std::string("model server: ") + curl_easy_strerror(code));
  }
  HttpAnswer answer;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
  answer.body = std::move(sink.body);
  return answer;
}

// The server's own error message, shortened, for the exception text.
std::string serverMessage(const std::string& body) {
  std::string message;
  if (auto parsed = json::parse(body); parsed && parsed->isObject()) {
    const json::Value* error = parsed->find("error");
    // Only an object is searched further, so an error that is itself a string is used directly as
    // the message.
    if (error != nullptr && error->isObject()) error = error->find("message");
    if (error != nullptr && error->isString()) message = error->stringValue();
  }
  if (message.empty() || !text::isValidUtf8(message)) return {};
  return ": " + text::prefixCodePoints(message, 200);
}

// The first model id of a /v1/models listing; none when the listing is not
// one or names no model.
std::optional<std::string> firstListedModel(const std::string& body) {
  auto parsed = json::parse(body);
  if (!parsed || !parsed->isObject()) return std::nullopt;
  const json::Value* data = parsed->find("data");
  if (data == nullptr || !data->isArray()) return std::nullopt;
  // Entries without a non-empty string id are skipped; they do not spoil the listing.
  for (const json::Value& entry : data->arrayValue()) {
    const json::Value* id = entry.isObject() ? entry.find("id") : nullptr;
    if (id != nullptr && id->isString() && !id->stringValue().empty()) return id->stringValue();
  }
  return std::nullopt;
}

// An empty data array passes too, unlike in firstListedModel(). availability() uses this when a
// model name is configured and no id has to be picked.
bool isListing(const std::string& body) {
  auto parsed = json::parse(body);
  if (!parsed || !parsed->isObject()) return false;
  const json::Value* data = parsed->find("data");
  return data != nullptr && data->isArray();
}

// Content wrapped in a Markdown code fence, as servers that ignore the
// response format tend to send it.
std::string_view unfenced(std::string_view content) {
  std::string_view s = content;
  while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  // Six characters are the least that hold an opening and a closing fence without sharing
  // backticks. Text that is not fenced is returned as it came, with its surrounding whitespace.
  if (s.size() < 6 || s.substr(0, 3) != "```" || s.substr(s.size() - 3) != "```") return content;
  s.remove_suffix(3);
  const size_t lineEnd = s.find('\n');
  if (lineEnd == std::string_view::npos) return content;
  // Drops the whole opening line, and with it a language tag such as json.
  return s.substr(lineEnd + 1);
}

}  // namespace

// Decides from the text alone, without a name lookup, so any host name except localhost counts as
// remote.
bool isLoopbackHost(std::string_view host) {
  std::string h = text::lower(host);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  if (h == "localhost") return true;
  sockaddr_in v4{};
  // inet_pton takes only the full dotted form: 127.1 is not accepted as IPv4 and ends up as not
  // loopback.
  if (inet_pton(AF_INET, h.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    return isLoopbackAddress(reinterpret_cast<const sockaddr*>(&v4));
  }
  sockaddr_in6 v6{};
  if (inet_pton(AF_INET6, h.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    return isLoopbackAddress(reinterpret_cast<const sockaddr*>(&v6));
  }
  return false;
}

std::optional<OpenAIModel::Options> OpenAIModel::Options::fromSettings(
    const ModelSettings& settings) {
  if (!settings.url || settings.url->empty()) return std::nullopt;
  Options options;
  options.baseUrl = *settings.url;
  options.model = settings.name;
  options.apiKey = settings.apiKey;
  // An unset optional differs from one holding a value, so a missing setting yields false.
  options.allowRemote = settings.allowRemote == std::optional<std::string>("1");
  if (const std::optional<std::string>& timeout = settings.timeout) {
    char* end = nullptr;
    const long seconds = std::strtol(timeout->c_str(), &end, 10);
    // The number must reach the end of the text: strtol reads 10 from "10s", but *end is then 's'
    // and the default of 60 s stays.
    if (end != nullptr && *end == '\0' && seconds >= 1 && seconds <= 600) {
      options.responseTimeout = std::chrono::seconds(seconds);
    }
  }
  return options;
}

OpenAIModel::OpenAIModel(Options options) : options_(std::move(options)) {}

std::optional<std::string> OpenAIModel::endpoint(std::string_view path) const {
  std::string_view url = options_.baseUrl;
  // Eight characters suffice for the longer scheme. Only this copy is lowered, so the result keeps
  // the URL's own spelling.
  const std::string lowered = text::lower(url.substr(0, 8));
  size_t schemeEnd = 0;
  if (lowered.rfind("http://", 0) == 0) {
    schemeEnd = 7;
  } else if (lowered.rfind("https://", 0) == 0) {
    schemeEnd = 8;
  } else {
    return std::nullopt;
  }
  // The API path is appended at the end, where it would fall into a query or fragment instead of
  // the path.
  if (url.find_first_of("?# \t\r\n") != std::string_view::npos) return std::nullopt;
  const size_t pathStart = url.find('/', schemeEnd);
  const std::string_view authority = url.substr(schemeEnd, pathStart - schemeEnd);
  std::string_view base = pathStart == std::string_view::npos ? url : url.substr(0, pathStart);
  std::string_view basePath =
      pathStart == std::string_view::npos ? std::string_view() : url.substr(pathStart);
  // No user information: credentials belong in PENDRO_MODEL_API_KEY.
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;

  std::string_view host = authority;
  // Colons inside brackets belong to the IPv6 address, so only what follows the bracket may be a
  // port. The brackets stay on host; isLoopbackHost() strips them.
  if (host.front() == '[') {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return std::nullopt;
    host = host.substr(0, close + 1);
  } else if (const size_t colon = host.find(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  if (host.empty() || (!options_.allowRemote && !isLoopbackHost(host))) return std::nullopt;

  while (!basePath.empty() && basePath.back() == '/') basePath.remove_suffix(1);
  // The API paths bring their own /v1. Trailing slashes are gone by now, so /llm/v1/ is recognised
  // too and becomes /llm.
  if (basePath.size() >= 3 && basePath.substr(basePath.size() - 3) == "/v1") {
    basePath.remove_suffix(3);
  }
  return std::string(base) + std::string(basePath) + std::string(path);
}

ModelAvailability OpenAIModel::availability() {
  const std::optional<std::string> url = endpoint("/v1/models");
  if (!url) return ModelAvailability::unavailable;
  try {
    const HttpAnswer answer = exchange(options_, *url, nullptr, options_.probeTimeout);
    if (answer.status != 200) return ModelAvailability::notReady;
    // With a configured name any listing will do, even one that lacks the name. Without one, the
    // listing must hold an id that respond() could ask for.
    if (options_.model ? !isListing(answer.body) : !firstListedModel(answer.body)) {
      return ModelAvailability::notReady;
    }
    return ModelAvailability::available;
  } catch (const LanguageModelError&) {
    return ModelAvailability::notReady;
  }
}

json::Value OpenAIModel::respond(const ModelRequest& request) {
  const std::optional<std::string> url = endpoint("/v1/chat/completions");
  if (!url) {
    throw LanguageModelError(Kind::unavailable, "the model URL is unusable or not on loopback");
  }
  std::optional<std::string> model = options_.model;
  // The name found is not kept, so each request without a configured model fetches the listing
  // again. Dereferencing endpoint() is sound here because its success depends on the options, not
  // on the path, and it has just succeeded.
  if (!model) {
    const HttpAnswer listing =
        exchange(options_, *endpoint("/v1/models"), nullptr, options_.probeTimeout);
    if (listing.status == 200) model = firstListedModel(listing.body);
    if (!model) throw LanguageModelError(Kind::serverError, "the model server lists no model");
  }
  const std::string body = json::write(requestBody(request, model));
  const HttpAnswer answer = exchange(options_, *url, &body, options_.responseTimeout);
  if (answer.status < 200 || answer.status > 299) {
    throw LanguageModelError(Kind::serverError, "the model server answered with status " +
                                                    std::to_string(answer.status) +
                                                    serverMessage(answer.body));
  }
  return content(answer.body);
}

std::string OpenAIModel::userMessage(const ModelRequest& request) {
  // The schema travels in response_format either way; this flag only governs the copy in the text.
  if (!request.includeSchemaInPrompt) return request.prompt;
  return request.prompt + "\n\nAntworte mit einem JSON-Objekt nach diesem JSON-Schema:\n" +
         json::write(request.schema.jsonSchema());
}

json::Value OpenAIModel::requestBody(const ModelRequest& request,
                                     const std::optional<std::string>& model) {
  json::Value body = json::Value::object();
  if (model) body.set("model", json::Value::string(*model));

  json::Value system = json::Value::object();
  system.set("role", json::Value::string("system"));
  system.set("content", json::Value::string(request.instructions));
  json::Value user = json::Value::object();
  user.set("role", json::Value::string("user"));
  user.set("content", json::Value::string(userMessage(request)));
  body.set("messages", json::Value::array({std::move(system), std::move(user)}));

  json::Value schema = json::Value::object();
  schema.set("name", json::Value::string(request.schema.name));
  schema.set("strict", json::Value::boolean(true));
  schema.set("schema", request.schema.jsonSchema());
  json::Value format = json::Value::object();
  format.set("type", json::Value::string("json_schema"));
  format.set("json_schema", std::move(schema));
  body.set("response_format", std::move(format));
  // content() parses the body as one JSON document and could not read a stream of partial answers.
  body.set("stream", json::Value::boolean(false));
  return body;
}

// Checks from the outside in, and the order decides the error kind: a refusal or a filtered answer
// is recognised before its text is looked at, so missing text does not turn it into
// malformedAnswer.
json::Value OpenAIModel::content(std::string_view responseBody) {
  auto malformed = [](const std::string& why) {
    return LanguageModelError(Kind::malformedAnswer, "the model server's answer " + why);
  };
  std::optional<json::Value> answer = json::parse(responseBody, nullptr, 64);
  if (!answer || !answer->isObject()) throw malformed("is no JSON object");
  const json::Value* choices = answer->find("choices");
  if (choices == nullptr || !choices->isArray() || choices->arrayValue().empty() ||
      !choices->arrayValue().front().isObject()) {
    throw malformed("has no choice");
  }
  const json::Value& choice = choices->arrayValue().front();
  const json::Value* message = choice.find("message");
  if (message == nullptr || !message->isObject()) throw malformed("has no message");

  const json::Value* refusal = message->find("refusal");
  // A null or empty refusal field does not count as a refusal.
  if (refusal != nullptr && refusal->isString() && !refusal->stringValue().empty()) {
    throw LanguageModelError(
        Kind::refusal, "the model refused: " + text::prefixCodePoints(refusal->stringValue(), 200));
  }
  const json::Value* finish = choice.find("finish_reason");
  if (finish != nullptr && finish->isString()) {
    if (finish->stringValue() == "content_filter") {
      throw LanguageModelError(Kind::refusal, "the model's answer was filtered");
    }
    // Reported before parsing, so the message names the length limit and not the broken JSON it
    // tends to leave.
    if (finish->stringValue() == "length") throw malformed("was cut off at its length limit");
  }
  const json::Value* text = message->find("content");
  if (text == nullptr || !text->isString()) throw malformed("has no text content");
  // The content is a string that holds JSON itself, hence this second parse.
  std::optional<json::Value> generated = json::parse(unfenced(text->stringValue()), nullptr, 64);
  if (!generated || !generated->isObject()) throw malformed("content is no JSON object");
  return std::move(*generated);
}

}  // namespace pendro
