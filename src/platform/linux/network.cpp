// Network facilities on Linux: interface addresses (getifaddrs), iputils
// ping, the kernel's ARP table, and reverse lookups through the resolver.
#include <arpa/inet.h>
#include <bit>
#include <cerrno>
#include <fstream>
#include <ifaddrs.h>
#include <memory>
#include <net/if_arp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <system_error>

#include "platform/platform.h"

namespace calvora::platform {

namespace {

constexpr std::chrono::milliseconds kPingKillAfter{2000};
constexpr const char *kPingWaitSeconds = "0.3";
constexpr const char *kArpFile = "/proc/net/arp";
// The kernel keeps far fewer neighbours than this; it only bounds the list.
constexpr std::size_t kMaxArpLines = 65536;

Error systemError(std::string_view context, int err) {
  return wrapError(context, Error(std::generic_category().message(err)));
}

int prefixLength(const sockaddr *mask) {
  const unsigned char *bytes = nullptr;
  std::size_t size = 0;
  if (mask->sa_family == AF_INET) {
    bytes = reinterpret_cast<const unsigned char *>(&reinterpret_cast<const sockaddr_in *>(mask)->sin_addr);
    size = 4;
  } else if (mask->sa_family == AF_INET6) {
    bytes = reinterpret_cast<const sockaddr_in6 *>(mask)->sin6_addr.s6_addr;
    size = 16;
  }
  int bits = 0;
  for (std::size_t i = 0; i < size; ++i)
    bits += std::popcount(bytes[i]);
  return bits;
}

} // namespace

Result<std::vector<InterfaceAddress>> interfaceAddresses() {
  ifaddrs *list = nullptr;
  if (::getifaddrs(&list) != 0) return systemError("liste des interfaces réseau impossible", errno);
  const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> guard(list, &::freeifaddrs);

  std::vector<InterfaceAddress> out;
  for (const ifaddrs *a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr) continue;
    InterfaceAddress addr;
    if (a->ifa_addr->sa_family == AF_INET) {
      const auto *in = reinterpret_cast<const unsigned char *>(
          &reinterpret_cast<const sockaddr_in *>(a->ifa_addr)->sin_addr);
      addr.bytes.assign(in, in + 4);
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      const auto *in = reinterpret_cast<const sockaddr_in6 *>(a->ifa_addr)->sin6_addr.s6_addr;
      addr.bytes.assign(in, in + 16);
    } else {
      continue; // link-level entries carry no IP address
    }
    if (a->ifa_netmask != nullptr) {
      addr.hasMask = true;
      addr.prefixLength = prefixLength(a->ifa_netmask);
    }
    out.push_back(std::move(addr));
  }
  return out;
}

bool pingOnce(const std::string &ipv4) {
  return runQuietly({"ping", "-c", "1", "-W", kPingWaitSeconds, ipv4}, kPingKillAfter);
}

// /proc/net/arp, written in the form `arp -a` prints on Windows:
//   IP address  HW type  Flags  HW address         Mask  Device
//   10.0.0.1    0x1      0x2    aa:bb:cc:dd:ee:ff  *     eth0
// becomes "  10.0.0.1  aa-bb-cc-dd-ee-ff  dynamic". Entries without the
// "complete" flag (failed or pending resolution) are no hosts: left out.
Result<std::vector<std::string>> arpCacheLines() {
  std::ifstream in(kArpFile);
  if (!in) return systemError("lecture de la table ARP impossible", errno);
  std::vector<std::string> lines;
  std::string line;
  std::getline(in, line); // column headers
  while (lines.size() < kMaxArpLines && std::getline(in, line)) {
    std::istringstream fields(line);
    std::string ip, hwType, flagsText, mac;
    if (!(fields >> ip >> hwType >> flagsText >> mac)) continue;
    const unsigned long flags = std::strtoul(flagsText.c_str(), nullptr, 16);
    if ((flags & ATF_COM) == 0) continue;
    for (char &c : mac)
      if (c == ':') c = '-';
    lines.push_back("  " + ip + "  " + mac + "  " + ((flags & ATF_PERM) != 0 ? "static" : "dynamic"));
  }
  return lines;
}

Result<std::string> reverseLookup(const std::string &ipv4) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  if (::inet_pton(AF_INET, ipv4.c_str(), &sa.sin_addr) != 1) return Error("adresse IPv4 invalide : " + ipv4);
  char host[NI_MAXHOST];
  const int rc = ::getnameinfo(reinterpret_cast<const sockaddr *>(&sa), sizeof sa, host, sizeof host, nullptr,
                               0, NI_NAMEREQD);
  if (rc != 0) return wrapError("résolution inverse impossible", Error(::gai_strerror(rc)));
  return std::string(host);
}

} // namespace calvora::platform
