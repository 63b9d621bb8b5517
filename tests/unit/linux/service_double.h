// Runs tests/tools/central_service.py on loopback for the length of a test.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support.h"

extern char **environ;

namespace calvora::testing {

// Runs argv to completion; true on exit status 0.
inline bool runCommand(std::vector<std::string> argv) {
  // posix_spawnp searches PATH for args[0]. argv is taken by value, so its strings supply the
  // writable char pointers the spawn needs and live through the call.
  std::vector<char *> args;
  for (auto &a : argv)
    args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  // A spawn or wait failure, death by a signal or a non-zero exit all give false.
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class CentralServiceDouble {
public:
  // routes: the routes object of central_service.py. tlsDir: a folder made
  // by make_test_ca.sh, for HTTPS; empty for plain HTTP.
  explicit CentralServiceDouble(const nlohmann::json &routes, const std::string &tlsDir = "") {
    writeFile(dir_.file("routes.json"), routes.dump());
    std::vector<std::string> argv = {CALVORA_PYTHON3, std::string(CALVORA_TEST_TOOLS) + "/central_service.py",
                                     "--port-file",   dir_.file("port"),
                                     "--routes",      dir_.file("routes.json"),
                                     "--log",         dir_.file("log.jsonl")};
    if (!tlsDir.empty()) {
      argv.insert(argv.end(), {"--tls-cert", tlsDir + "/server.crt", "--tls-key", tlsDir + "/server.key"});
    }
    std::vector<char *> args;
    for (auto &a : argv)
      args.push_back(a.data());
    args.push_back(nullptr);
    // A failed spawn leaves pid_ at 0, which skips the port wait below and the kill in the
    // destructor, so running() reports false.
    if (posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = 0;
    // The script writes the port it chose to the port file, which is polled every 20 ms for up to
    // 10 s; port_ stays 0 if nothing arrives.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pid_ && std::chrono::steady_clock::now() < until) {
      const std::string p = readFile(dir_.file("port"));
      if (!p.empty()) {
        port_ = std::stoi(p);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // SIGTERM, then waitpid reaps the child. This body runs before dir_ is destroyed, so the server
  // stops before its files are removed.
  ~CentralServiceDouble() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  // Copies would each kill and wait on the same child.
  CentralServiceDouble(const CentralServiceDouble &) = delete;
  CentralServiceDouble &operator=(const CentralServiceDouble &) = delete;

  bool running() const { return port_ > 0; }
  int port() const { return port_; }
  std::string url(const std::string &path, const std::string &scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
  }

  // The requests received so far, oldest first.
  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> out;
    // The script logs one JSON object per line; blank lines are skipped, and nlohmann::json::parse
    // throws on a malformed line.
    std::istringstream in(readFile(dir_.file("log.jsonl")));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    }
    return out;
  }

  // Values of a request header, by name without regard to case.
  static std::vector<std::string> header(const nlohmann::json &request, const std::string &name) {
    std::vector<std::string> values;
    // headers is a list of [name, value] pairs; a repeated name gives several values, in log
    // order.
    for (const auto &h : request["headers"]) {
      if (strcasecmp(h[0].get<std::string>().c_str(), name.c_str()) == 0) values.push_back(h[1]);
    }
    return values;
  }

private:
  TempDir dir_;
  pid_t pid_ = 0;
  int port_ = 0;
};

} // namespace calvora::testing
