// Scratch files of the settings fuzz targets, on a memory file system
// (CALVORA_FUZZ_TMP, default /dev/shm) and removed when the fuzzer exits.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace calvora::fuzz {

inline std::vector<std::string> &scratchFiles() {
  static auto *files = new std::vector<std::string>;
  return *files;
}

// A path of its own per process and name.
inline std::string scratchPath(const char *name) {
  static const bool cleanup = [] {
    std::atexit([] {
      for (const auto &p : scratchFiles())
        std::remove(p.c_str());
    });
    return true;
  }();
  (void)cleanup;
  const char *dir = std::getenv("CALVORA_FUZZ_TMP");
  std::string path =
      std::string(dir ? dir : "/dev/shm") + "/calvora-fuzz-" + std::to_string(::getpid()) + "-" + name;
  scratchFiles().push_back(path);
  return path;
}

inline void writeFile(const std::string &path, const void *data, std::size_t size) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

} // namespace calvora::fuzz
