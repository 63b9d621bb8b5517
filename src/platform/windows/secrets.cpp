// Per-user data protection on Windows: DPAPI in the current user's scope,
// never with a prompt.
#include <windows.h>

#include <dpapi.h>

#include "platform/platform.h"
#include "platform/windows/win_util.h"

namespace calvora::platform {

namespace {

constexpr std::size_t kMaxSecretBytes = 1u << 20; // DPAPI works on whole blobs in memory

// The output blob of CryptProtectData / CryptUnprotectData, freed on every path.
struct OutBlob {
  DATA_BLOB blob{0, nullptr};
  OutBlob() = default;
  OutBlob(const OutBlob &) = delete;
  OutBlob &operator=(const OutBlob &) = delete;
  ~OutBlob() {
    if (blob.pbData) ::LocalFree(blob.pbData);
  }
  std::string bytes() const { return std::string(reinterpret_cast<const char *>(blob.pbData), blob.cbData); }
};

DATA_BLOB inBlob(std::string_view data) {
  return DATA_BLOB{static_cast<DWORD>(data.size()),
                   reinterpret_cast<BYTE *>(const_cast<char *>(data.data()))};
}

} // namespace

Result<std::string> sealSecret(std::string_view plain) {
  if (plain.size() > kMaxSecretBytes) return Error("secret trop long");
  DATA_BLOB in = inBlob(plain);
  OutBlob out;
  if (!::CryptProtectData(&in, L"", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob))
    return win::lastError("protection du secret");
  return out.bytes();
}

Result<std::string> unsealSecret(std::string_view sealed) {
  if (sealed.size() > kMaxSecretBytes) return Error("secret protégé trop long");
  DATA_BLOB in = inBlob(sealed);
  OutBlob out;
  if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob))
    return win::lastError("déprotection du secret");
  return out.bytes();
}

} // namespace calvora::platform
