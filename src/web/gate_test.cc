/*
 * Tests the gate through its public methods, along with the secrets and the HTML helpers it is
 * used with. Each gate test gets a fresh `Gate` from the fixture, first buys a session with the
 * access token and then sends requests that differ from a passing one in a single respect where
 * possible. The expected verdict thus shows which check stopped the request. The tables name their
 * rows, and that name is printed when a row fails.
 */
#include "web/gate.h"

#include <gtest/gtest.h>

#include "web/html.h"
#include "web/secrets.h"

namespace pendro::web {
namespace {

const std::string kToken = "0123456789abcdef0123456789abcdef";

// Leaves `origin`, `fetchSite` and `formToken` unset and `withForm` true, so a POST with a valid
// cookie ends in `badFormToken` until a test fills in the token.
GateRequest request(std::string method, std::string host, std::string cookie,
                    std::optional<std::string> token) {
  GateRequest r;
  r.method = std::move(method);
  r.host = std::move(host);
  r.cookie = std::move(cookie);
  r.token = std::move(token);
  return r;
}

class GateTest : public ::testing::Test {
 protected:
  Gate gate_{kToken, {"127.0.0.1:8080", "localhost:8080"}};

  // A session bought with the key, and its cookie header.
  std::string session() {
    GateRequest r = request("GET", "127.0.0.1:8080", "", kToken);
    Verdict v = gate_.check(r);
    // EXPECT and not ASSERT, because GoogleTest's fatal assertions work only in functions that
    // return void.
    EXPECT_EQ(v.kind, Verdict::Kind::pass);
    EXPECT_TRUE(v.newSession);
    return v.session;
  }
};

TEST_F(GateTest, LetsInOnlyTheKeyOrItsSessionOnItsOwnHosts) {
  const std::string s = session();
  // The session cookie stands between two others, so the parser has to skip one pair and stop at
  // the next semicolon.
  const std::string cookie = "a=1; pendro_sitzung=" + s + "; b=2";
  struct Case {
    const char* what;
    GateRequest request;
    Verdict::Kind kind;
  } cases[] = {
      {"cookie", request("GET", "127.0.0.1:8080", cookie, std::nullopt), Verdict::Kind::pass},
      {"host in capitals", request("GET", "LOCALHOST:8080", cookie, std::nullopt),
       Verdict::Kind::pass},
      {"no host", request("GET", "", cookie, std::nullopt), Verdict::Kind::foreignHost},
      {"other port", request("GET", "127.0.0.1:8081", cookie, std::nullopt),
       Verdict::Kind::foreignHost},
      {"rebound name", request("GET", "evil.example:8080", "", kToken), Verdict::Kind::foreignHost},
      {"nothing", request("GET", "127.0.0.1:8080", "", std::nullopt), Verdict::Kind::noToken},
      {"short key", request("GET", "127.0.0.1:8080", "", kToken.substr(1)), Verdict::Kind::noToken},
      {"key for a change", request("POST", "127.0.0.1:8080", "", kToken), Verdict::Kind::noToken},
      {"unknown session",
       request("GET", "127.0.0.1:8080", "pendro_sitzung=" + kToken, std::nullopt),
       Verdict::Kind::noToken},
  };
  // No row buys a session, so the rows do not affect each other: the full key appears only with a
  // foreign host, with POST, or in the cookie, where it is no session id.
  for (const Case& c : cases) EXPECT_EQ(gate_.check(c.request).kind, c.kind) << c.what;
}

TEST_F(GateTest, ChangesNeedTheFormTokenAndComeFromTheSameSite) {
  const std::string s = session();
  const std::string cookie = "pendro_sitzung=" + s;
  const std::string form = gate_.formToken(s);
  // The length matters to the table below: its wrong token is 32 zeros, so that row fails on
  // content and not on length.
  ASSERT_EQ(form.size(), 32u);
  const std::string host = "127.0.0.1:8080";
  struct Case {
    const char* what;
    std::string origin, fetchSite;
    std::optional<std::string> formToken;
    Verdict::Kind kind;
  } cases[] = {
      {"own form", "http://127.0.0.1:8080", "same-origin", form, Verdict::Kind::pass},
      {"no origin", "", "", form, Verdict::Kind::pass},
      {"other origin", "http://evil.example", "", form, Verdict::Kind::crossSite},
      {"null origin", "null", "", form, Verdict::Kind::crossSite},
      {"cross-site", "", "cross-site", form, Verdict::Kind::crossSite},
      {"same-site", "", "same-site", form, Verdict::Kind::crossSite},
      {"no token", "", "", std::nullopt, Verdict::Kind::badFormToken},
      {"wrong token", "", "", std::string(32, '0'), Verdict::Kind::badFormToken},
      {"session id as token", "", "", s, Verdict::Kind::badFormToken},
  };
  // Every row carries the valid cookie, so `noToken` cannot hide the result. The rows with a
  // foreign origin or site also carry the right form token, which shows that the token alone does
  // not let a change through.
  for (const Case& c : cases) {
    GateRequest r = request("POST", host, cookie, std::nullopt);
    r.origin = c.origin;
    r.fetchSite = c.fetchSite;
    r.formToken = c.formToken;
    EXPECT_EQ(gate_.check(r).kind, c.kind) << c.what;
  }
}

TEST_F(GateTest, KeepsOnlyTheNewestSessions) {
  const std::string first = session();
  // With the first session this makes 65, one more than the gate keeps, so exactly the first one
  // is dropped.
  for (size_t i = 0; i < Gate::kMaximumSessions; ++i) session();
  EXPECT_EQ(gate_.formToken(first), "");
  GateRequest r = request("GET", "127.0.0.1:8080", "pendro_sitzung=" + first, std::nullopt);
  EXPECT_EQ(gate_.check(r).kind, Verdict::Kind::noToken);
}

TEST(SecretsTest, AreFreshHexOf128Bits) {
  const std::string a = randomSecret(), b = randomSecret();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_TRUE(sameSecret(a, a));
  EXPECT_FALSE(sameSecret(a, b));
  // A prefix that agrees in all its 31 characters must still count as different.
  EXPECT_FALSE(sameSecret(a, a.substr(0, 31)));
}

TEST(HtmlTest, EscapesAndEncodes) {
  EXPECT_EQ(escape("<a href=\"x\">'&'</a>"),
            "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
  EXPECT_EQ(urlEncode("M\u00fcller & S\u00f6hne/1"), "M%C3%BCller%20%26%20S%C3%B6hne%2F1");
  // `art` has an empty value and is left out together with its separator; when nothing remains, as
  // in the next case, the question mark goes too.
  EXPECT_EQ(query({{"q", "a b"}, {"art", ""}, {"seite", "2"}}), "?q=a%20b&seite=2");
  EXPECT_EQ(query({{"q", ""}}), "");
  // Blanks around the name and the value are trimmed, so neither the double blank nor those beside
  // the equals sign reach the result.
  EXPECT_EQ(cookieValue("a=1;  pendro_sitzung = xyz ; b=2", "pendro_sitzung"), "xyz");
  EXPECT_EQ(cookieValue("a=1", "pendro_sitzung"), std::nullopt);
}

}  // namespace
}  // namespace pendro::web
