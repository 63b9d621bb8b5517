// A real Net-SNMP agent (Debian package snmpd) for tests: one of the device
// personalities of tests/vlan/devices, started on 127.0.0.1 at a free port,
// stopped and cleaned up on destruction.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "snmp_test_support.h"

extern char **environ;

namespace calvora::test {

class Snmpd {
public:
  // Personality "printer", "switch" or "nas". Throws when snmpd does not
  // come up within a few seconds.
  explicit Snmpd(const std::string &personnalite) {
    char modele[] = "/tmp/calvora-snmpd-XXXXXX";
    if (!::mkdtemp(modele)) throw std::runtime_error("dossier temporaire impossible");
    dossier_ = modele;
    for (int essai = 0; essai < 3 && pid_ < 0; ++essai)
      lancer(personnalite);
    if (pid_ < 0) throw std::runtime_error("snmpd ne démarre pas ; voir " + dossier_ + "/snmpd.log");
  }
  ~Snmpd() {
    arreter();
    std::error_code ignore;
    std::filesystem::remove_all(dossier_, ignore);
  }
  Snmpd(const Snmpd &) = delete;
  Snmpd &operator=(const Snmpd &) = delete;

  std::uint16_t port() const { return port_; }

private:
  // A port the system just handed out, freed for snmpd (a rare race with
  // another process is covered by the caller's retries).
  static std::uint16_t portLibre() {
    RepondeurUDP r([](const Octets &, int) { return std::vector<Octets>{}; });
    return r.port();
  }

  static bool portOuvert(std::uint16_t port) {
    char cible[16];
    std::snprintf(cible, sizeof cible, "0100007F:%04X", port);
    std::ifstream udp("/proc/net/udp");
    std::string ligne;
    while (std::getline(udp, ligne))
      if (ligne.find(cible) != std::string::npos) return true;
    return false;
  }

  void lancer(const std::string &personnalite) {
    port_ = portLibre();
    std::string script = std::string(CALVORA_FIXTURES) + "/../vlan/devices/start_snmpd.sh";
    std::string port = std::to_string(port_);
    const char *argv[] = {"bash",           script.c_str(), personnalite.c_str(), "127.0.0.1", port.c_str(),
                          dossier_.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "bash", &actions, nullptr, const_cast<char *const *>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("bash introuvable");
    pid_ = pid;
    fini_ = false;
    auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < limite) {
      if (termine()) break; // exited: port taken, bad configuration...
      if (portOuvert(port_)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    arreter();
  }

  // Reaps the child when it has exited; never signals a reaped pid.
  bool termine() {
    if (!fini_ && ::waitpid(pid_, nullptr, WNOHANG) == pid_) fini_ = true;
    return fini_;
  }

  void arreter() {
    if (pid_ < 0) return;
    if (!termine()) {
      ::kill(pid_, SIGTERM);
      for (int i = 0; i < 100 && !termine(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!termine()) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
    pid_ = -1;
  }

  std::string dossier_;
  pid_t pid_ = -1;
  bool fini_ = true;
  std::uint16_t port_ = 0;
};

} // namespace calvora::test
