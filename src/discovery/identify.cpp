// Identification of a host: reverse DNS with a hard time limit, and the
// device type guessed from the vendor and the host name.
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "discovery/scanner.h"

namespace calvora {

namespace {

// Lookups in flight, counted across calls: a lookup the caller gave up on
// keeps its slot until the resolver returns.
struct LookupSlots {
  std::mutex mutex;
  std::condition_variable freed;
  int inFlight = 0;
};

LookupSlots &lookupSlots() {
  // Never destroyed: background lookups may still release a slot while the
  // process exits.
  static auto *slots = new LookupSlots;
  return *slots;
}

// One lookup's answer, shared by the waiting caller and the lookup's thread.
struct PendingLookup {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::string name;
};

void releaseSlot() {
  auto &slots = lookupSlots();
  {
    std::lock_guard lock(slots.mutex);
    --slots.inFlight;
  }
  slots.freed.notify_one();
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
  return out;
}

bool containsAny(const std::string &text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return text.find(w) != std::string::npos; });
}

} // namespace

std::string reverseDNSWith(const std::string &ip, const ResolveFn &resolve, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto &slots = lookupSlots();
  {
    std::unique_lock lock(slots.mutex);
    if (!slots.freed.wait_until(lock, deadline, [&] { return slots.inFlight < kMaxPendingLookups; }))
      return "";
    ++slots.inFlight;
  }

  auto pending = std::make_shared<PendingLookup>();
  try {
    std::thread([pending, resolve, ip] {
      auto name = resolve(ip);
      {
        std::lock_guard lock(pending->mutex);
        if (name) pending->name = std::move(*name);
        pending->done = true;
      }
      pending->finished.notify_one();
      releaseSlot();
    }).detach();
  } catch (const std::system_error &) {
    releaseSlot();
    return "";
  }

  std::unique_lock lock(pending->mutex);
  if (!pending->finished.wait_until(lock, deadline, [&] { return pending->done; })) return "";
  std::string name = std::move(pending->name);
  if (name.ends_with('.')) name.pop_back();
  return name;
}

std::string reverseDNS(const std::string &ip) {
  return reverseDNSWith(ip, platform::reverseLookup, kReverseDnsLimit);
}

std::string guessType(std::string_view fabricant, std::string_view hostname) {
  const std::string vendor = lowerAscii(fabricant);
  const std::string host = lowerAscii(hostname);
  if (containsAny(vendor, {"canon", "brother", "xerox", "lexmark", "konicaminolt"}))
    return std::string(type::Imprimante);
  if (containsAny(vendor, {"ubiquiti", "cisco", "tplink", "netgear"})) return std::string(type::Reseau);
  if (containsAny(vendor, {"synology", "qnap"})) return std::string(type::Nas);
  if (containsAny(vendor, {"vmware", "virtualbox", "hyperv", "qemu", "parallels"}))
    return std::string(type::MachineVirtuelle);
  if (containsAny(vendor, {"apple"})) return std::string(type::Mac);
  if (containsAny(host, {"pc-"}) || containsAny(vendor, {"dell", "hewlettpacka"}))
    return std::string(type::Pc);
  return std::string(type::Inconnu);
}

} // namespace calvora
