// Per-user data protection on Linux: libsodium secretbox (XSalsa20-Poly1305)
// under a random key kept owner-only in the user's configuration folder
// ($XDG_CONFIG_HOME/calvora-agent or ~/.config/calvora-agent). The key file
// is created on first use; two processes racing to create it end up with the
// same key because it is published with link(), which never replaces.
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace calvora::platform {

namespace {

constexpr const char *kAppFolder = "calvora-agent";
constexpr const char *kKeyFile = "secret.key";

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Wipes the key from memory when it goes out of scope.
struct KeyHolder {
  Key key{};
  ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
};

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

Error sysError(std::string_view operation, const std::string &path, int err) {
  return Error(std::string(operation) + " " + path + " : " + std::strerror(err));
}

Result<std::string> homeFolder() {
  if (const char *h = std::getenv("HOME"); h && *h) return std::string(h);
  passwd pw{};
  passwd *found = nullptr;
  std::array<char, 4096> buf{};
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
    return std::string(found->pw_dir);
  return Error("dossier personnel introuvable");
}

Result<std::string> keyFolder() {
  std::string base;
  // A relative XDG_CONFIG_HOME is to be ignored.
  if (const char *x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') {
    base = x;
  } else {
    auto home = homeFolder();
    if (!home) return home.error();
    base = joinPath(*home, ".config");
  }
  return joinPath(base, kAppFolder);
}

// mkdir -p with owner-only mode for the folders it creates.
Status makeFolders(const std::string &path) {
  if (path.empty()) return Status::success();
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Status::success();
    return sysError("création du dossier", path, ENOTDIR);
  }
  if (auto parent = parentFolder(path); !parent.empty() && parent != path) {
    if (auto s = makeFolders(parent); !s) return s;
  }
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return sysError("création du dossier", path, errno);
  return Status::success();
}

Status readKey(const std::string &path, Key &key) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return sysError("ouverture de", path, errno);
  std::size_t got = 0;
  while (got < key.size()) {
    const ssize_t n = ::read(f.fd, key.data() + got, key.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Error("clé de protection illisible : " + path);
    got += static_cast<std::size_t>(n);
  }
  char extra = 0;
  if (::read(f.fd, &extra, 1) != 0) return Error("clé de protection illisible : " + path);
  return Status::success();
}

// Writes a fresh random key to a temporary file and links it under its final
// name; when another process was faster, its key wins and is read back.
Status createKey(const std::string &folder, const std::string &path) {
  std::string temp = joinPath(folder, std::string(kKeyFile) + ".XXXXXX");
  Fd f{::mkstemp(temp.data())};
  if (f.fd < 0) return sysError("création de", temp, errno);
  struct Unlink {
    const std::string &name;
    ~Unlink() { ::unlink(name.c_str()); }
  } cleanup{temp};

  KeyHolder fresh;
  randombytes_buf(fresh.key.data(), fresh.key.size());
  std::size_t done = 0;
  while (done < fresh.key.size()) {
    const ssize_t n = ::write(f.fd, fresh.key.data() + done, fresh.key.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return sysError("écriture de", temp, errno);
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(f.fd) != 0) return sysError("synchronisation de", temp, errno);
  if (::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) return sysError("création de", path, errno);
  return Status::success();
}

Status loadOrCreateKey(Key &key) {
  if (sodium_init() < 0) return Error("initialisation de libsodium impossible");
  auto folder = keyFolder();
  if (!folder) return folder.error();
  const std::string path = joinPath(*folder, kKeyFile);
  if (::access(path.c_str(), F_OK) != 0) {
    if (auto s = makeFolders(*folder); !s) return s;
    if (auto s = createKey(*folder, path); !s) return s;
  }
  return readKey(path, key);
}

} // namespace

Result<std::string> sealSecret(std::string_view plain) {
  KeyHolder k;
  if (auto s = loadOrCreateKey(k.key); !s) return s.error();
  std::string out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto *nonce = reinterpret_cast<unsigned char *>(out.data());
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char *>(plain.data()), plain.size(), nonce,
                        k.key.data());
  return out;
}

Result<std::string> unsealSecret(std::string_view sealed) {
  if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    return Error("valeur protégée trop courte");
  KeyHolder k;
  if (auto s = loadOrCreateKey(k.key); !s) return s.error();
  const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.data());
  const auto *box = nonce + crypto_secretbox_NONCEBYTES;
  const std::size_t boxLen = sealed.size() - crypto_secretbox_NONCEBYTES;
  std::string out(boxLen - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(out.data()), box, boxLen, nonce,
                                 k.key.data()) != 0)
    return Error("valeur protégée illisible pour cet utilisateur");
  return out;
}

} // namespace calvora::platform
