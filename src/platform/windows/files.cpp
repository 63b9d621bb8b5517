// Files and paths on Windows: UTF-8 inside, UTF-16 at the API; the settings
// file is written beside its final name, with a DACL that grants its owner
// alone, and moved over the old one.
#include <windows.h>

#include <sddl.h>

#include <algorithm>

#include "platform/platform.h"
#include "platform/windows/win_util.h"

namespace calvora::platform {

namespace {

// Caps the buffer growth in executablePath: starting at MAX_PATH (260) and doubling gives 520,
// 1040, … 33280, and a truncated read at 33280 characters ends the loop with an error instead of
// another doubling.
constexpr DWORD kMaxPathChars = 32768;           // the longest path Windows accepts


// Both slash kinds count as separators, so paths written with either form split the same way.
bool isSeparator(char c) { return c == '\\' || c == '/'; }

// "D:P(A;;FA;;;<user SID>)": full access for the current user, nothing
// inherited from the folder.
Result<std::wstring> ownerOnlySddl() {
  // Builds the owner-only rule from the process token's user SID; the first GetTokenInformation
  // call only asks for the needed size, and a size still 0 afterwards means that query failed.
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw))
    return win::lastError("lecture du jeton du processus");
  win::Handle token(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::string buf(size, '\0');
  if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, buf.data(), size, &size))
    return win::lastError("lecture de l'utilisateur du processus");
  const auto *user = reinterpret_cast<const TOKEN_USER *>(buf.data());
  // Receives the string that ConvertSidToStringSidW allocates, so it outlives the call and is
  // handed back through LocalMem.
  win::LocalMem<wchar_t> sid;
  if (!::ConvertSidToStringSidW(user->User.Sid, sid.out()))
    return win::lastError("conversion de l'identifiant de l'utilisateur");
  return L"D:P(A;;FA;;;" + std::wstring(sid.get()) + L")";
}

// The message is the operation followed by the path, with win::lastError adding the system's
// reason; call it right after the failing API, before anything else can change the last error.
Error pathError(std::string_view operation, const std::string &path) {
  return win::lastError(std::string(operation) + " " + path);
}

} // namespace

Result<std::string> executablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  // GetModuleFileNameW returns the buffer size when the path was cut short, so only n below the
  // size means the whole path fit; otherwise the buffer doubles and the call is retried.
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return win::lastError("chemin de l'exécutable");
    if (n < buf.size()) {
      buf.resize(n);
      return win::narrow(buf);
    }
    if (buf.size() >= kMaxPathChars) return Error("chemin de l'exécutable trop long");
    buf.resize(buf.size() * 2);
  }
}

// Walks back over the last name, then over the run of separators before it. For example "C:\a\b"
// gives "C:\a", "C:\a" gives "C:\", "\a" gives "\", "C:\\a" gives "C:\", and "a" gives "". A
// trailing separator counts as the cut point, so "C:\a\" gives "C:\a".
std::string parentFolder(const std::string &path) {
  std::size_t i = path.size();
  while (i > 0 && !isSeparator(path[i - 1]))
    --i;
  if (i == 0) return "";
  // Keep the separator of a drive root ("C:\").
  if (i == 3 && path[1] == ':') return path.substr(0, 3);
  std::size_t end = i - 1;
  while (end > 0 && isSeparator(path[end - 1]))
    --end;
  if (end == 0) return path.substr(0, 1);
  if (end == 2 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, end);
}

// No separator is added when the folder already ends with one, and an empty folder leaves the name
// as it is.
std::string joinPath(const std::string &folder, const std::string &name) {
  if (folder.empty()) return name;
  if (isSeparator(folder.back())) return folder + name;
  return folder + "\\" + name;
}

Result<std::string> readWholeFile(const std::string &path, std::size_t maxBytes) {
  win::Handle file(::CreateFileW(win::widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return pathError("ouverture de", path);
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size)) return pathError("lecture de", path);
  // The size read first is only an early refusal; the running total is checked again while reading
  // because the file can grow after GetFileSizeEx.
  if (static_cast<unsigned long long>(size.QuadPart) > maxBytes)
    return Error("lecture de " + path + " : fichier trop grand");
  std::string content;
  char chunk[16384];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr)) return pathError("lecture de", path);
    if (got == 0) break;
    if (content.size() + got > maxBytes) return Error("lecture de " + path + " : fichier trop grand");
    content.append(chunk, got);
  }
  return content;
}

Status writeFileAtomically(const std::string &path, std::string_view content) {
  auto sddl = ownerOnlySddl();
  if (!sddl) return wrapError("écriture de " + path, sddl.error());
  // The owner-only descriptor is given to CreateFileW, so the temporary file carries the
  // owner-only DACL from the moment it exists.
  win::LocalMem<void> descriptor;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl->c_str(), SDDL_REVISION_1,
                                                              descriptor.out(), nullptr))
    return pathError("écriture de", path);
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), descriptor.get(), FALSE};

  // The temporary name is fixed, and CREATE_ALWAYS replaces any leftover from an earlier failed
  // write; share mode 0 keeps others from opening it meanwhile.
  const std::string tmp = path + ".tmp";
  const std::wstring wtmp = win::widen(tmp);
  {
    win::Handle file(
        ::CreateFileW(wtmp.c_str(), GENERIC_WRITE, 0, &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return pathError("création de", tmp);
    std::size_t done = 0;
    while (done < content.size()) {
      // WriteFile takes a DWORD length, so writes go in pieces of at most 1 MiB; a write that
      // reports 0 bytes counts as a failure, so the loop cannot spin.
      const DWORD part = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1u << 20));
      DWORD wrote = 0;
      if (!::WriteFile(file.get(), content.data() + done, part, &wrote, nullptr) || wrote == 0) {
        // The error is captured before DeleteFileW can overwrite the last error, and the handle is
        // closed first so the delete is not refused while the file is still open.
        Error e = pathError("écriture de", tmp);
        file.reset();
        ::DeleteFileW(wtmp.c_str());
        return e;
      }
      done += wrote;
    }
    // Flushing before the move makes the content reach the disk before the new name points at it,
    // so a crash cannot leave a renamed but empty file.
    if (!::FlushFileBuffers(file.get())) {
      Error e = pathError("écriture de", tmp);
      file.reset();
      ::DeleteFileW(wtmp.c_str());
      return e;
    }
  }
  // The moved file keeps its own DACL, whatever the old file allowed.
  if (!::MoveFileExW(wtmp.c_str(), win::widen(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // The move runs after the inner block has closed the handle; on failure the temporary file is
    // removed and the old file stays in place.
    Error e = pathError("remplacement de", path);
    ::DeleteFileW(wtmp.c_str());
    return e;
  }
  return Status::success();
}

} // namespace calvora::platform
