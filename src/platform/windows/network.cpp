// Network facilities on Windows: interface addresses from
// GetAdaptersAddresses, the system's ping and arp commands, reverse lookups
// through getnameinfo.
// winsock2.h must come before iphlpapi.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <cstring>
#include <mutex>

#include "platform/platform.h"
#include "platform/windows/process.h"
#include "platform/windows/win_util.h"

namespace calvora::platform {

namespace {

// Starting size of the adapter buffer, 16 << 10 = 16384 bytes; when it is too small,
// GetAdaptersAddresses writes the size it needs back into `size`.
constexpr ULONG kAdapterBufferStart = 16u << 10;
constexpr int kAdapterTries = 4;                // the list may grow between two calls
constexpr std::size_t kMaxArpOutput = 4u << 20; // bytes of `arp -a` output read
// Overall limit that runQuietly enforces on one ping; the `-w 300` reply wait passed to ping is a
// separate, shorter limit inside it.
constexpr std::chrono::milliseconds kPingLimit{2000};

// Winsock is started once for the process and never stopped.
bool winsockReady() {
  // call_once runs WSAStartup just once even when several threads call reverseLookup at the same
  // time; a failed start is remembered and returned to every later call.
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    WSADATA data;
    ok = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  });
  return ok;
}

} // namespace

Result<std::vector<InterfaceAddress>> interfaceAddresses() {
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  std::vector<unsigned char> buf;
  ULONG size = kAdapterBufferStart;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  // Each ERROR_BUFFER_OVERFLOW has updated `size`, so the next try allocates that much; after
  // kAdapterTries overflows the loop stops with rc still ERROR_BUFFER_OVERFLOW, which is reported
  // as an error below.
  for (int i = 0; i < kAdapterTries && rc == ERROR_BUFFER_OVERFLOW; ++i) {
    buf.assign(size, 0);
    rc = ::GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buf.data()), &size);
  }
  std::vector<InterfaceAddress> out;
  // ERROR_NO_DATA means no adapter has an address of the requested kinds: an empty list, not an
  // error.
  if (rc == ERROR_NO_DATA) return out;
  if (rc != NO_ERROR) return wrapError("liste des interfaces réseau", Error(win::systemMessage(rc)));

  // The adapter and address nodes all live inside `buf`, so it must stay alive while the lists are
  // walked.
  for (auto *a = reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buf.data()); a; a = a->Next) {
    for (auto *u = a->FirstUnicastAddress; u; u = u->Next) {
      const sockaddr *sa = u->Address.lpSockaddr;
      if (!sa) continue;
      InterfaceAddress addr;
      // Address bytes are copied in network order straight from the sockaddr, 4 for IPv4 and 16
      // for IPv6; other families are skipped.
      if (sa->sa_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(sa);
        const auto *b = reinterpret_cast<const std::uint8_t *>(&in->sin_addr);
        addr.bytes.assign(b, b + 4);
      } else if (sa->sa_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(sa);
        const auto *b = reinterpret_cast<const std::uint8_t *>(&in6->sin6_addr);
        addr.bytes.assign(b, b + 16);
      } else {
        continue;
      }
      addr.hasMask = true;
      addr.prefixLength = u->OnLinkPrefixLength;
      out.push_back(std::move(addr));
    }
  }
  return out;
}

bool pingOnce(const std::string &ipv4) {
  return runQuietly({"ping", "-n", "1", "-w", "300", ipv4}, kPingLimit);
}

Result<std::vector<std::string>> arpCacheLines() {
  auto text = win::captureOutput({"arp", "-a"}, kMaxArpOutput);
  if (!text) return text.error();
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Splits on '\n' and drops one trailing '\r'. For "a\r\nb\n" this gives "a" and "b". Blank lines
  // stay as empty strings, and a final '\n' adds no empty line because start then equals the size.
  while (start < text->size()) {
    std::size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    std::string line = text->substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

Result<std::string> reverseLookup(const std::string &ipv4) {
  // GetNameInfoW needs Winsock started in this process.
  if (!winsockReady()) return Error("Winsock indisponible");
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  // inet_pton returns 1 only for a well-formed dotted IPv4 address; 0 or -1 is reported as
  // invalid.
  if (::inet_pton(AF_INET, ipv4.c_str(), &sa.sin_addr) != 1) return Error("adresse IPv4 invalide : " + ipv4);
  wchar_t host[NI_MAXHOST];
  // NI_NAMEREQD makes the call fail when no name is found, instead of returning the address as
  // text.
  const int rc = ::GetNameInfoW(reinterpret_cast<const sockaddr *>(&sa), sizeof sa, host, NI_MAXHOST, nullptr,
                                0, NI_NAMEREQD);
  if (rc != 0) return wrapError("recherche inverse de " + ipv4, Error(win::systemMessage(rc)));
  return win::narrow(host);
}

} // namespace calvora::platform
