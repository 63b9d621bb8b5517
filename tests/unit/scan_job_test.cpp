/*
 * Tests the agent's scan job through AgentUnderTest. Each test swaps the job's pipeline and upload
 * functions for fakes, starts a scan with POST or GET on /api/scan/start, and reads the JSON of
 * /api/scan/status. waitFinished returns the final status body. The tests cover the idle status,
 * four outcomes of a finished scan, live progress with a single running job, and concurrent starts
 * that must launch only one run.
 */
#include <atomic>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "shell/config.h"
#include "shell_test_support.h"

using namespace calvora;
using namespace calvora::testing;

namespace {

// What the fake upload saw.
struct UploadLog {
  // Written by the upload fake on the job thread and read by the test thread, hence the mutex. A
  // shared_ptr keeps it alive as long as the fake holds it.
  std::mutex mu;
  int calls = 0;
  std::string url, key, subnet;
  std::size_t devices = 0;
};

Equipement device(const std::string &ip) {
  Equipement e;
  e.Type = "pc";
  e.IP = ip;
  e.MAC = "aa:bb:cc:dd:ee:ff";
  e.Fabricant = "Inconnu";
  e.Specs["cpu"] = "x<y";
  return e;
}

const std::string kDevice =
    R"({"type":"pc","ip":"10.0.0.5","mac":"aa:bb:cc:dd:ee:ff","fabricant":"Inconnu","hostname":"","os":"",)"
    R"("specs":{"cpu":"x\u003cy"}})";

} // namespace

TEST(ScanJob, StatusBeforeAnyScan) {
  AgentUnderTest agent;
  // The status answers GET, POST and even a lower-case "get" alike. Before any scan, every field
  // has its zero value and no result keys appear.
  for (const char *method : {"GET", "POST", "get"}) {
    const Reply r = send(agent.port(), {method, "/api/scan/status"});
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(
        r.body,
        "{\"en_cours\":false,\"etape\":\"\",\"done\":0,\"total\":0,\"termine\":false,\"envoye\":false}\n");
    EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8");
  }
}

TEST(ScanJob, OutcomesOfAFinishedScan) {
  struct Case {
    const char *what;
    Result<ScanResult> scan;
    bool keyConfigured;
    Result<ApiResponse> upload;
    int uploads;
    std::string status;
  };
  // Shared prefix of a finished status once the fake has reported progress("termine", 1, 1).
  const std::string head = R"({"en_cours":false,"etape":"termine","done":1,"total":1,"termine":true,)";
  // For a scan error, no progress was reported, so etape stays "" at 0/0 and no upload happens.
  // With no key, nothing is uploaded. On success, the message takes its 345 and 12 from
  // ApiResponse, not from the one-device list. An empty list drops the "equipements" key entirely.
  const Case cases[] = {
      {"scan error", Error("aucune interface IPv4 locale trouvée"), true, ApiResponse{}, 0,
       R"({"en_cours":false,"etape":"","done":0,"total":0,"termine":true,)"
       R"("erreur":"aucune interface IPv4 locale trouvée","envoye":false})"},
      {"no key", ScanResult{{device("10.0.0.5")}, "10.0.0.0/24"}, false, ApiResponse{}, 0,
       head + R"("equipements":[)" + kDevice + R"(],"subnet":"10.0.0.0/24","envoye":false,)" +
           R"("message_envoi":"Clé API non configurée : résultats disponibles ici uniquement, pas envoyés."})"},
      {"upload ok", ScanResult{{device("10.0.0.5")}, "10.0.0.0/24"}, true, ApiResponse{true, 345, 12, ""}, 1,
       head + R"("equipements":[)" + kDevice + R"(],"subnet":"10.0.0.0/24","envoye":true,)" +
           R"x("message_envoi":"Envoyé avec succès (12 équipements, scan #345)."})x"},
      {"upload failed, no device kept", ScanResult{{}, "10.0.0.0/24"}, true, Error("erreur API (code 500)"),
       1,
       head + R"("subnet":"10.0.0.0/24","envoye":false,)" +
           R"x("message_envoi":"Échec de l'envoi vers Calvora : erreur API (code 500)"})x"},
  };
  for (const auto &c : cases) {
    AgentUnderTest agent;
    // Saving the URL and the key "CLE" to the agent's config file is what the job reads as a
    // configured key.
    if (c.keyConfigured) {
      ASSERT_TRUE(
          shell::saveConfig({"https://srv/api/scan.php", "CLE", "", "", ""}, agent.configPath()).ok());
    }
    auto log = std::make_shared<UploadLog>();
    // Progress is reported only on success, so the error case keeps its initial empty step.
    agent.job().pipeline = [scan = c.scan](const ProgressFn &progress, auto &&...) {
      if (scan) progress("termine", 1, 1);
      return scan;
    };
    agent.job().upload = [log, reply = c.upload](const std::string &url, const std::string &key,
                                                 const std::vector<Equipement> &list,
                                                 const std::string &subnet) {
      std::lock_guard lock(log->mu);
      ++log->calls;
      log->url = url;
      log->key = key;
      log->devices = list.size();
      log->subnet = subnet;
      return reply;
    };
    EXPECT_EQ(post(agent.port(), "/api/scan/start", "").body, "{\"status\":\"demarre\"}\n") << c.what;
    EXPECT_EQ(agent.waitFinished(), c.status + "\n") << c.what;
    std::lock_guard lock(log->mu);
    EXPECT_EQ(log->calls, c.uploads) << c.what;
    if (c.uploads) {
      EXPECT_EQ(log->url, "https://srv/api/scan.php");
      EXPECT_EQ(log->key, "CLE");
      EXPECT_EQ(log->subnet, "10.0.0.0/24");
      // The upload receives the whole scanned list together with the subnet from the scan.
      EXPECT_EQ(log->devices, c.scan->equipements.size());
    }
  }
}

TEST(ScanJob, OneJobAtATimeWithLiveProgress) {
  AgentUnderTest agent;
  std::atomic<int> runs{0};
  auto release = std::make_shared<std::promise<void>>();
  auto released = release->get_future().share();
  // Blocking on the shared future holds the job in its running state while the test observes it.
  // community is "" because no config was saved.
  agent.job().pipeline = [&runs, released](const ProgressFn &progress, const std::string &community,
                                           const std::string &, const std::string &) -> Result<ScanResult> {
    ++runs;
    EXPECT_EQ(community, "");
    progress("ping_sweep", 3, 254);
    released.wait();
    progress("termine", 1, 1);
    return ScanResult{{}, "10.1.2.0/24"};
  };

  EXPECT_EQ(post(agent.port(), "/api/scan/start", "").body, "{\"status\":\"demarre\"}\n");
  // A second start while the job runs, even by GET, answers deja_en_cours and does not run the
  // pipeline again, as runs == 1 confirms below.
  EXPECT_EQ(get(agent.port(), "/api/scan/start").body, "{\"status\":\"deja_en_cours\"}\n");
  std::string running;
  // Polls up to 1000 times, because the job thread reports progress asynchronously.
  for (int i = 0; i < 1000 && running.find("ping_sweep") == std::string::npos; ++i)
    running = get(agent.port(), "/api/scan/status").body;
  EXPECT_EQ(running, "{\"en_cours\":true,\"etape\":\"ping_sweep\",\"done\":3,\"total\":254,\"termine\":false,"
                     "\"envoye\":false}\n");
  release->set_value();
  agent.waitFinished();
  EXPECT_EQ(runs, 1);

  // A new start by GET: the previous step and subnet stay visible until the
  // new job reports.
  auto second = std::make_shared<std::promise<void>>();
  auto secondReleased = second->get_future().share();
  agent.job().pipeline = [secondReleased](const ProgressFn &, auto &&...) -> Result<ScanResult> {
    secondReleased.wait();
    return Error("aucune interface IPv4 locale trouvée");
  };
  EXPECT_EQ(get(agent.port(), "/api/scan/start").body, "{\"status\":\"demarre\"}\n");
  // Right after the new start, en_cours is true and termine is false, while etape, done, total and
  // subnet still come from the previous job.
  EXPECT_EQ(get(agent.port(), "/api/scan/status").body,
            "{\"en_cours\":true,\"etape\":\"termine\",\"done\":1,\"total\":1,\"termine\":false,"
            "\"subnet\":\"10.1.2.0/24\",\"envoye\":false}\n");
  second->set_value();
  // The error joins the final status, and the old subnet stays because the failed job reported
  // none.
  EXPECT_EQ(agent.waitFinished(),
            "{\"en_cours\":false,\"etape\":\"termine\",\"done\":1,\"total\":1,\"termine\":true,"
            "\"erreur\":\"aucune interface IPv4 locale trouvée\",\"subnet\":\"10.1.2.0/24\","
            "\"envoye\":false}\n");
}

TEST(ScanJob, ConcurrentStartsRunOneJob) {
  AgentUnderTest agent;
  std::atomic<int> runs{0};
  agent.job().pipeline = [&runs](const ProgressFn &, auto &&...) -> Result<ScanResult> {
    ++runs;
    // The 200 ms sleep keeps the first job running while the other starts arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return ScanResult{{}, "10.0.0.0/24"};
  };
  std::vector<std::future<std::string>> starts;
  // Eight concurrent POSTs. Exactly one may answer demarre, and the pipeline may run only once.
  for (int i = 0; i < 8; ++i)
    starts.push_back(
        std::async(std::launch::async, [&] { return post(agent.port(), "/api/scan/start", "").body; }));
  int demarre = 0;
  for (auto &s : starts)
    demarre += s.get() == "{\"status\":\"demarre\"}\n";
  agent.waitFinished();
  EXPECT_EQ(demarre, 1);
  EXPECT_EQ(runs, 1);
}
