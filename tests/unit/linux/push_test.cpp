/*
 * Tests the scan upload. scanPayload builds the request body. decodeApiResponse reads the reply
 * strictly. pushScanWith and PushScan post to a CentralServiceDouble on loopback, which serves
 * routes described as JSON (status, body, headers, delays, truncation) and records each request it
 * receives. Failures are told apart by the prefix of their message: creating the request, the
 * network, reading the reply, an invalid reply, or an API error.
 */
#include "upload/push.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "service_double.h"

namespace calvora {
namespace {

using nlohmann::json;
using testing::CentralServiceDouble;
using testing::TempDir;

// A printer record with two specs, used as the single device in the exchange tests.
Equipement imprimante() {
  Equipement e;
  e.Type = "imprimante";
  e.IP = "192.168.1.20";
  e.MAC = "00:11:22:33:44:55";
  e.Fabricant = "HP";
  e.Hostname = "hp-accueil";
  e.Specs = {{"compteur_pages", "12034"}, {"description", "HP LaserJet"}};
  return e;
}

// ---- Body ----

TEST(ScanPayload, EmptyListIsNull) {
  // An empty device list is sent as "equipements":null, not as an empty array.
  EXPECT_EQ(scanPayload({}, "192.168.1.0/24"),
            R"({"agent_version":"1.0.0","ip_reseau":"192.168.1.0/24","equipements":null})");
}

TEST(ScanPayload, DevicesInOrderWithSortedSpecsAndEscapes) {
  Equipement pc;
  pc.Type = "pc";
  pc.IP = "192.168.1.10";
  pc.MAC = "AA:BB:CC:DD:EE:FF";
  pc.Fabricant = "Dell";
  pc.Hostname = "poste<1>&co";
  pc.OS = "Windows\xff 11";
  pc.Specs = {{"cpu", "Intel \"i5\""}, {"coeurs_cpu", "4"}, {"ram_go", "15.8"}};
  Equipement nu;
  nu.Type = "inconnu";
  nu.IP = "192.168.1.30";
  nu.MAC = "01:02:03:04:05:06";
  nu.Fabricant = "Inconnu";

  EXPECT_EQ(
      scanPayload({imprimante(), pc, nu}, "192.168.1.0/24"),
      R"({"agent_version":"1.0.0","ip_reseau":"192.168.1.0/24","equipements":[)"
      R"({"type":"imprimante","ip":"192.168.1.20","mac":"00:11:22:33:44:55","fabricant":"HP",)"
      R"("hostname":"hp-accueil","os":"","specs":{"compteur_pages":"12034","description":"HP LaserJet"}},)"
      R"({"type":"pc","ip":"192.168.1.10","mac":"AA:BB:CC:DD:EE:FF","fabricant":"Dell",)"
      R"("hostname":"poste\u003c1\u003e\u0026co","os":"Windows\ufffd 11",)"
      R"("specs":{"coeurs_cpu":"4","cpu":"Intel \"i5\"","ram_go":"15.8"}},)"
      R"({"type":"inconnu","ip":"192.168.1.30","mac":"01:02:03:04:05:06","fabricant":"Inconnu",)"
      R"("hostname":"","os":""}]})");
}

// ---- Reply decoding ----

TEST(DecodeApiResponse, ValidReplies) {
  struct Case {
    const char *body;
    bool success;
    std::int64_t scanId, nb;
    const char *error;
  };
  // Keys match without regard to case. A missing or null member gives false, 0 or "". Unknown
  // members of any shape are skipped, and the full int64 range is accepted. When a key appears
  // twice, the later one wins. Whitespace around the object is allowed.
  const Case cases[] = {
      {R"({"success":true,"scan_id":345,"nb_equipements":12})", true, 345, 12, ""},
      {R"( {"SUCCESS":true,"Scan_Id":-7,"NB_EQUIPEMENTS":0,"Error":"x"} )", true, -7, 0, "x"},
      {R"({"success":null,"scan_id":null,"error":null,"autre":[1,{"a":2}]})", false, 0, 0, ""},
      {R"({"scan_id":9223372036854775807,"nb_equipements":-9223372036854775808})", false,
       9223372036854775807LL, -9223372036854775807LL - 1, ""},
      {R"({"scan_id":1,"SCAN_ID":2})", false, 2, 0, ""}, // the later member wins
      {"null", false, 0, 0, ""},
      {"{}\n", false, 0, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.body);
    auto r = decodeApiResponse(c.body);
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r->success, c.success);
    EXPECT_EQ(r->scan_id, c.scanId);
    EXPECT_EQ(r->nb_equipements, c.nb);
    EXPECT_EQ(r->error, c.error);
  }
}

TEST(DecodeApiResponse, InvalidReplies) {
  // Rejected replies: numbers that are not integers or fall outside int64, a success that is not a
  // bool, an error that is not a string, anything but exactly one object, and an unclosed object.
  const char *cases[] = {
      "",
      "   ",
      "<html><body>Erreur</body></html>",
      R"({"scan_id":"345"})",
      R"({"scan_id":3.0})",
      R"({"scan_id":1e3})",
      R"({"nb_equipements":9223372036854775808})",
      R"({"scan_id":-9223372036854775809})",
      R"({"success":1})",
      R"({"success":"true"})",
      R"({"error":42})",
      R"({"success":true} {"success":true})",
      R"({"success":true} x)",
      R"([{"success":true}])",
      R"("ok")",
      "12",
      R"({"success":true)",
  };
  for (const char *body : cases) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(decodeApiResponse(body).ok());
  }
}

// ---- Exchange with a real service on loopback ----

const char *kOkBody = R"({"success":true,"scan_id":345,"nb_equipements":12})";

// "/huge" is one byte over 8 MiB. "/at-cap" pads kOkBody with spaces to exactly 8 MiB. "/slow"
// delays the whole reply, while "/slow-body" delays only the body.
json routes() {
  json r;
  r["/ok"] = {{"body", kOkBody}};
  r["/success-false"] = {{"body", R"({"success":false})"}};
  r["/html200"] = {{"body", "<html>maintenance</html>"}, {"content_type", "text/html"}};
  r["/empty200"] = {{"body", ""}};
  r["/html500"] = {{"status", 500}, {"body", "<h1>Erreur</h1>"}, {"content_type", "text/html"}};
  r["/e401"] = {{"status", 401}, {"body", R"({"success":false,"error":"clé API inconnue"})"}};
  r["/e401-bare"] = {{"status", 401}, {"body", R"({"success":false})"}};
  r["/c201"] = {{"status", 201}, {"body", R"({"success":true,"scan_id":5,"nb_equipements":1})"}};
  r["/c204"] = {{"status", 204}};
  r["/quoted"] = {{"body", R"({"success":true,"scan_id":"345","nb_equipements":12})"}};
  for (int code : {301, 302, 303, 307, 308}) {
    r["/r" + std::to_string(code)] = {{"status", code}, {"headers", {{"Location", "/final"}}}};
  }
  r["/final"] = {{"body", kOkBody}};
  r["/loop"] = {{"status", 302}, {"headers", {{"Location", "/loop"}}}};
  r["/slow"] = {{"delay_s", 3}, {"body", kOkBody}};
  r["/slow-body"] = {{"body_delay_s", 3}, {"body", kOkBody}};
  r["/cut"] = {{"body", std::string(1000, ' ')}, {"truncate_to", 10}};
  r["/huge"] = {{"body_size", (8u << 20) + 1}};
  r["/at-cap"] = {{"body", std::string(kOkBody) + std::string((8u << 20) - std::strlen(kOkBody), ' ')}};
  return r;
}

class PushScanExchange : public ::testing::Test {
protected:
  // Each test gets its own service, started when the fixture is built; SetUp stops the test if it
  // did not start.
  CentralServiceDouble service{routes()};
  std::vector<Equipement> devices{imprimante()};

  void SetUp() override { ASSERT_TRUE(service.running()); }

  // Posts the single printer with a fixed key and network, so only the URL and the options change
  // between tests.
  Result<ApiResponse> push(const std::string &url, const PushOptions &o = {}) {
    return pushScanWith(url, "cle-123", devices, "192.168.1.0/24", o);
  }
};

TEST_F(PushScanExchange, SuccessSendsBodyAndHeaders) {
  // PushScan is the entry point with the default options.
  auto r = PushScan(service.url("/ok"), "cle-123", devices, "192.168.1.0/24");
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_TRUE(r->success);
  EXPECT_EQ(r->scan_id, 345);
  EXPECT_EQ(r->nb_equipements, 12);

  const auto reqs = service.requests();
  ASSERT_EQ(reqs.size(), 1u);
  const json &q = reqs[0];
  EXPECT_EQ(q["method"], "POST");
  EXPECT_EQ(q["path"], "/ok");
  EXPECT_EQ(q["body"], scanPayload(devices, "192.168.1.0/24"));
  using H = std::vector<std::string>;
  // Exactly one Content-Type, API key and User-Agent header is expected. The Content-Length must
  // equal the payload's size, with no chunked encoding and no Expect header.
  EXPECT_EQ(CentralServiceDouble::header(q, "Content-Type"), H{"application/json"});
  EXPECT_EQ(CentralServiceDouble::header(q, "X-Api-Key"), H{"cle-123"});
  EXPECT_EQ(CentralServiceDouble::header(q, "Content-Length"),
            H{std::to_string(scanPayload(devices, "192.168.1.0/24").size())});
  EXPECT_TRUE(CentralServiceDouble::header(q, "Transfer-Encoding").empty());
  EXPECT_TRUE(CentralServiceDouble::header(q, "Expect").empty());
  EXPECT_EQ(CentralServiceDouble::header(q, "User-Agent"), H{"Calvora-Agent/1.0.0"});
}

TEST_F(PushScanExchange, SuccessFalseWith200IsStillSuccess) {
  auto r = push(service.url("/success-false"));
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_FALSE(r->success);
  EXPECT_EQ(r->scan_id, 0);
  EXPECT_EQ(r->nb_equipements, 0);
}

TEST_F(PushScanExchange, ReplyFailures) {
  // A reply that cannot be decoded gives "réponse serveur invalide (code N) : " followed by its
  // body. A decodable reply with any code but 200 gives its error text or, without one, its code.
  // A 201 fails even though its body says success. A 204 has no body, so it is invalid.
  const std::pair<const char *, std::string> cases[] = {
      {"/html200", "réponse serveur invalide (code 200) : <html>maintenance</html>"},
      {"/empty200", "réponse serveur invalide (code 200) : "},
      {"/html500", "réponse serveur invalide (code 500) : <h1>Erreur</h1>"},
      {"/e401", "erreur API : clé API inconnue"},
      {"/e401-bare", "erreur API (code 401)"},
      {"/c201", "erreur API (code 201)"},
      {"/c204", "réponse serveur invalide (code 204) : "},
      {"/quoted",
       R"(réponse serveur invalide (code 200) : {"success":true,"scan_id":"345","nb_equipements":12})"},
      {"/nowhere", "erreur API : route inconnue"},
  };
  for (const auto &[path, message] : cases) {
    SCOPED_TRACE(path);
    auto r = push(service.url(path));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, message);
  }
}

TEST_F(PushScanExchange, RedirectsChangeMethodOnlyFor301To303) {
  const std::string body = scanPayload(devices, "192.168.1.0/24");
  // Every redirect makes two requests. After 301, 302 and 303 the follow-up is a GET without a
  // body, while 307 and 308 resend the POST and its body. The API key header is kept either way.
  for (int code : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(code);
    const std::size_t before = service.requests().size();
    auto r = push(service.url("/r" + std::to_string(code)));
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r->scan_id, 345);
    const auto reqs = service.requests();
    ASSERT_EQ(reqs.size(), before + 2);
    const json &last = reqs.back();
    EXPECT_EQ(last["path"], "/final");
    const bool keepsPost = code == 307 || code == 308;
    EXPECT_EQ(last["method"], keepsPost ? "POST" : "GET");
    EXPECT_EQ(last["body"], keepsPost ? body : "");
    EXPECT_EQ(CentralServiceDouble::header(last, "X-Api-Key"), std::vector<std::string>{"cle-123"});
  }
}

TEST_F(PushScanExchange, TooManyRedirectsIsNetworkError) {
  auto r = push(service.url("/loop"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text.rfind("erreur réseau lors de l'envoi : ", 0), 0u) << r.error().text;
  // The loop is followed ten times and then abandoned as a network error.
  EXPECT_EQ(service.requests().size(), 11u); // the first request and ten redirects
}

TEST_F(PushScanExchange, LateAnswerIsNetworkTimeout) {
  const auto start = std::chrono::steady_clock::now();
  // An 800 ms timeout against a reply delayed 3 s. The elapsed bound shows the timeout cut the
  // wait short, and the error keeps its cause.
  auto r = push(service.url("/slow"), PushOptions{std::chrono::milliseconds(800), ""});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text.rfind("erreur réseau lors de l'envoi : ", 0), 0u) << r.error().text;
  EXPECT_NE(r.error().text.find("timed out"), std::string::npos) << r.error().text;
  ASSERT_TRUE(r.error().cause);
  EXPECT_LT(elapsed, std::chrono::milliseconds(2500));
}

TEST_F(PushScanExchange, BodyCutShortIsReadError) {
  // The body is cut to 10 bytes, so reading fails rather than decoding.
  auto r = push(service.url("/cut"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text.rfind("erreur de lecture de la réponse : ", 0), 0u) << r.error().text;
}

TEST_F(PushScanExchange, LateBodyIsReadError) {
  // The headers arrive in time but the body is late, which counts as a read error rather than a
  // network error.
  auto r = push(service.url("/slow-body"), PushOptions{std::chrono::milliseconds(800), ""});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text.rfind("erreur de lecture de la réponse : ", 0), 0u) << r.error().text;
}

TEST_F(PushScanExchange, ReplyOverCapIsReadError) {
  auto r = push(service.url("/huge"));
  ASSERT_FALSE(r.ok());
  // The limit is 8388608 bytes: one byte more fails, while a reply of exactly that size is
  // accepted.
  EXPECT_EQ(r.error().text,
            "erreur de lecture de la réponse : réponse trop volumineuse (plus de 8388608 octets)");
  auto atCap = push(service.url("/at-cap"));
  ASSERT_TRUE(atCap.ok()) << atCap.error().text.substr(0, 200);
  EXPECT_EQ(atCap->scan_id, 345);
}

TEST_F(PushScanExchange, UrlProblems) {
  const std::string hostPort = "127.0.0.1:" + std::to_string(service.port());
  // URLs without a usable http scheme, or pointing at a refused port, fail as network errors.
  // Malformed URLs fail while the request is being built. The last check confirms none of them
  // reached the service.
  const std::pair<std::string, const char *> cases[] = {
      {hostPort + "/ok", "erreur réseau lors de l'envoi : "},         // no scheme
      {"localhost/api/scan.php", "erreur réseau lors de l'envoi : "}, // no scheme
      {"ftp://" + hostPort + "/ok", "erreur réseau lors de l'envoi : "},
      {"http://127.0.0.1:1/ok", "erreur réseau lors de l'envoi : "}, // refused
      {"http://[::1/ok", "erreur de création de la requête : "},
      {"http://exa mple.fr/ok", "erreur de création de la requête : "},
      {"http://127.0.0.1/o\nk", "erreur de création de la requête : "},
      {"", "erreur de création de la requête : "},
  };
  for (const auto &[url, prefix] : cases) {
    SCOPED_TRACE(url);
    auto r = push(url);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text.rfind(prefix, 0), 0u) << r.error().text;
  }
  EXPECT_TRUE(service.requests().empty());
}

// Sets (or, with nullopt, removes) an environment variable for one scope.
class ScopedEnv {
public:
  // Remembers the previous value so that the destructor can restore it, or unset the variable if
  // there was none. A nullopt value unsets the variable. Only the name pointer is kept, so the
  // name must outlive the object.
  ScopedEnv(const char *name, std::optional<std::string> value) : name_(name) {
    if (const char *old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

private:
  const char *name_;
  std::optional<std::string> old_;
};

TEST_F(PushScanExchange, ProxyFromEnvironment) {
  // Clears http_proxy, NO_PROXY and no_proxy so the outer environment cannot steer the requests.
  // These are restored last, after the inner scopes.
  ScopedEnv lower("http_proxy", std::nullopt), noProxy("NO_PROXY", std::nullopt),
      noProxyLower("no_proxy", std::nullopt);
  {
    // The service double answers as the proxy: the request reaches it in absolute form.
    ScopedEnv proxy("HTTP_PROXY", "http://127.0.0.1:" + std::to_string(service.port()));
    // The .invalid host never resolves, so success shows the request went through the proxy, which
    // receives the full URL as its path.
    auto r = push("http://calvora.invalid/ok");
    ASSERT_TRUE(r.ok()) << r.error().text;
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0]["path"], "http://calvora.invalid/ok");
  }
  {
    // The proxy points at a refused port, so success shows that NO_PROXY sent the request
    // directly.
    ScopedEnv proxy("HTTP_PROXY", "http://127.0.0.1:1");
    ScopedEnv bypass("NO_PROXY", "127.0.0.1");
    auto r = push(service.url("/ok"));
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(service.requests().back()["path"], "/ok");
  }
}

TEST(PushScanTls, TrustedCertificateSucceedsUntrustedIsNetworkError) {
  TempDir ca;
  // The script creates a test CA in the temporary folder, and the service double then serves https
  // with a certificate from it.
  ASSERT_TRUE(testing::runCommand({"bash", std::string(CALVORA_TEST_TOOLS) + "/make_test_ca.sh", ca.path.string()}));
  CentralServiceDouble service(routes(), ca.path.string());
  ASSERT_TRUE(service.running());
  const std::vector<Equipement> devices{imprimante()};

  // Passing ca.crt in the options makes the service's certificate accepted.
  auto trusted = pushScanWith(service.url("/ok", "https"), "cle", devices, "10.0.0.0/24",
                              PushOptions{platform::kHttpTimeout, ca.file("ca.crt")});
  ASSERT_TRUE(trusted.ok()) << trusted.error().text;
  EXPECT_EQ(trusted->scan_id, 345);

  auto untrusted = PushScan(service.url("/ok", "https"), "cle", devices, "10.0.0.0/24");
  ASSERT_FALSE(untrusted.ok());
  EXPECT_EQ(untrusted.error().text.rfind("erreur réseau lors de l'envoi : ", 0), 0u)
      << untrusted.error().text;
  // Only the trusted exchange left a request: the untrusted one failed before any request was
  // recorded.
  EXPECT_EQ(service.requests().size(), 1u);
}

} // namespace
} // namespace calvora
