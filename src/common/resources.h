// Files compiled into the program: the page files and the vendor table.
#pragma once

#include <span>
#include <string_view>

namespace calvora::resources {

struct File {
  std::string_view name; // "index.html", "app.js", "style.css"
  std::string_view data;
};

// The page files of web/, as built.
std::span<const File> webFiles();

// The vendor table text (data/oui.txt).
std::string_view ouiData();

} // namespace calvora::resources
