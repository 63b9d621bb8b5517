/*
 * Builds the console texts and the page URL, and hands the page to the platform's browser
 * launcher.
 */
#include "shell/console.h"

#include <array>

#include "platform/platform.h"

namespace calvora::shell {

void openBrowser(const std::string &url) { platform::openUrl(url); }

// The URL uses localhost, which the access gate accepts as a Host with this port.
std::string pageUrl(int port) { return "http://localhost:" + std::to_string(port); }

std::string bannerText(std::string_view version, std::string_view url) {
  std::string out = "Calvora Agent v";
  out.append(version).append("\nInterface disponible sur : ").append(url);
  out.append("\n(Laisse cette fenêtre ouverte pendant l'utilisation)\n");
  return out;
}

std::string fatalLine(std::time_t when, std::string_view text) {
  const std::tm local = platform::localTime(when);
  std::array<char, 32> stamp{};
  // The stamp is 19 characters plus a space, within the 32-byte buffer. strftime's count excludes
  // the terminator, so exactly n bytes are copied.
  const std::size_t n = std::strftime(stamp.data(), stamp.size(), "%Y/%m/%d %H:%M:%S ", &local);
  std::string out(stamp.data(), n);
  out.append(text).push_back('\n');
  return out;
}

} // namespace calvora::shell
