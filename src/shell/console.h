// What the technician sees of the agent outside the page: the page opened
// in the browser, the three banner lines and the fatal line.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace calvora::shell {

// "http://localhost:<port>"
std::string pageUrl(int port);

// Hands the page URL to the default browser without waiting; silent on
// failure.
void openBrowser(const std::string &url);

// The three banner lines, each ended by a line feed.
std::string bannerText(std::string_view version, std::string_view url);

// "YYYY/MM/DD HH:MM:SS <text>" and a line feed, in local time.
std::string fatalLine(std::time_t when, std::string_view text);

} // namespace calvora::shell
