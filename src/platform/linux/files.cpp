// Files and paths on Linux: the executable's path from /proc, whole-file
// reads with a size cap, and the atomic owner-only replace of a file.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace calvora::platform {

namespace {

// "operation path : reason", the reason being the system's text for `err`.
Error fileError(std::string_view operation, const std::string &path, int err) {
  return Error(std::string(operation) + " " + path + " : " + std::strerror(err));
}

// Closes the descriptor on every path.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

} // namespace

Result<std::string> executablePath() {
  std::error_code ec;
  const auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error("lecture de /proc/self/exe : " + ec.message());
  return p.string();
}

std::string parentFolder(const std::string &path) {
  return std::filesystem::path(path).parent_path().string();
}

std::string joinPath(const std::string &folder, const std::string &name) {
  if (folder.empty()) return name;
  return (std::filesystem::path(folder) / name).string();
}

Result<std::string> readWholeFile(const std::string &path, std::size_t maxBytes) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return fileError("ouverture de", path, errno);
  std::string out;
  char chunk[16384];
  for (;;) {
    const ssize_t n = ::read(f.fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fileError("lecture de", path, errno);
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > maxBytes) return fileError("lecture de", path, EFBIG);
    out.append(chunk, static_cast<std::size_t>(n));
  }
  return out;
}

Status writeFileAtomically(const std::string &path, std::string_view content) {
  // The temporary file sits beside the target so that the rename stays on
  // one file system; mkstemp creates it with mode 0600.
  std::string temp = path + ".XXXXXX";
  Fd f{::mkstemp(temp.data())};
  if (f.fd < 0) return fileError("création de", temp, errno);
  bool keepTemp = false;
  struct RemoveTemp {
    const std::string &name;
    const bool &keep;
    ~RemoveTemp() {
      if (!keep) ::unlink(name.c_str());
    }
  } cleanup{temp, keepTemp};

  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(f.fd, content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fileError("écriture de", temp, errno);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(f.fd) != 0) return fileError("synchronisation de", temp, errno);
  const int fd = f.fd;
  f.fd = -1;
  if (::close(fd) != 0) return fileError("fermeture de", temp, errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fileError("remplacement de", path, errno);
  keepTemp = true;

  // Make the rename itself durable; a failure here leaves a whole file.
  const std::string folder = parentFolder(path);
  Fd dir{::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd >= 0) ::fsync(dir.fd);
  return Status::success();
}

} // namespace calvora::platform
