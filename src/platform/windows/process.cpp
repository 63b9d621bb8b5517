// Child processes on Windows: CreateProcessW without a shell, no window,
// stdio on NUL or a pipe, only the named handles inherited, terminated on
// the time limit, every handle closed on every path.
#include "platform/windows/process.h"

#include "platform/platform.h"

namespace calvora::platform::win {

namespace {

// Time a terminated child gets to exit before its handle is closed anyway.
constexpr std::chrono::milliseconds kReapLimit{5000}; // after TerminateProcess
constexpr DWORD kMaxEnvChars = 32767;                 // longest environment value

// The handle is inheritable (bInheritHandle TRUE) so that it can serve as the child's stdin, its
// stderr and, without a pipe, its stdout.
Result<Handle> openNul() {
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle h(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                         OPEN_EXISTING, 0, nullptr));
  if (!h) return lastError("ouverture de NUL");
  return h;
}

// The attribute list that restricts inheritance to the given handles.
class HandleList {
public:
  // The first InitializeProcThreadAttributeList call only reports the size needed; the second
  // builds the list in buf_. On any failure list_ stays null, and startChild then leaves the list
  // out.
  explicit HandleList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buf_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buf_.data());
    if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      list_ = nullptr;
      return;
    }
    // The list points at the storage of handles_, the member copy, which therefore has to stay
    // valid until CreateProcessW has used it.
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      ::DeleteProcThreadAttributeList(list_);
      list_ = nullptr;
    }
  }
  HandleList(const HandleList &) = delete;
  HandleList &operator=(const HandleList &) = delete;
  ~HandleList() {
    if (list_) ::DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
  // handles_ and buf_ must outlive list_: the list lives in buf_ and refers to the values in
  // handles_.
  std::vector<HANDLE> handles_;
  std::vector<char> buf_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// Empty arguments and those containing whitespace or a double quote need quoting; any other
// argument is passed through unchanged, backslashes included.
bool needsQuotes(const std::string &a) {
  return a.empty() || a.find_first_of(" \t\n\v\"") != std::string::npos;
}

} // namespace

// A live handle is left here only when neither wait nor release ran. The child is killed and given
// up to kReapLimit to exit before the Handle member closes.
ChildProcess::~ChildProcess() {
  if (!process_) return;
  ::TerminateProcess(process_.get(), 1);
  ::WaitForSingleObject(process_.get(), static_cast<DWORD>(kReapLimit.count()));
}

std::optional<unsigned long> ChildProcess::wait(std::optional<std::chrono::milliseconds> limit) {
  if (!process_) return std::nullopt;
  const DWORD ms = limit ? static_cast<DWORD>(limit->count()) : INFINITE;
  const DWORD r = ::WaitForSingleObject(process_.get(), ms);
  // On a timeout or a failed wait the child is terminated, given kReapLimit to exit, and reported
  // without a status.
  if (r != WAIT_OBJECT_0) {
    ::TerminateProcess(process_.get(), 1);
    ::WaitForSingleObject(process_.get(), static_cast<DWORD>(kReapLimit.count()));
    process_.reset();
    return std::nullopt;
  }
  DWORD code = 0;
  const bool got = ::GetExitCodeProcess(process_.get(), &code);
  // The handle is closed on both paths, so a second wait returns nullopt at once.
  process_.reset();
  if (!got) return std::nullopt;
  return code;
}

std::wstring commandLine(const std::vector<std::string> &argv) {
  std::string line;
  for (const auto &a : argv) {
    if (!line.empty()) line.push_back(' ');
    if (!needsQuotes(a)) {
      line += a;
      continue;
    }
    line.push_back('"');
    std::size_t slashes = 0;
    // Backslashes are counted and held back until the next character shows what they precede. For
    // the argument a\"b x, one pending backslash before the quote becomes three, giving "a\\\"b
    // x".
    for (char c : a) {
      if (c == '\\') {
        ++slashes;
        continue;
      }
      // Backslashes before a quote are doubled, and the quote escaped.
      line.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
      slashes = 0;
      line.push_back(c);
    }
    line.append(slashes * 2, '\\'); // before the closing quote
    line.push_back('"');
  }
  // The line is assembled in UTF-8 and converted once; the quoting characters are all ASCII, so
  // the conversion keeps them as they are.
  return widen(line);
}

Result<std::wstring> findProgram(const std::string &name) {
  if (name.empty()) return Error("commande vide");
  // A name containing a slash, a backslash or a colon is treated as a path and used as is, with no
  // PATH search and no ".exe" added.
  if (name.find_first_of("\\/:") != std::string::npos) return widen(name);
  wchar_t pathVar[kMaxEnvChars];
  const DWORD n = ::GetEnvironmentVariableW(L"PATH", pathVar, kMaxEnvChars);
  // GetEnvironmentVariableW returns 0 when PATH is unset or empty, and the size it needs (>= the
  // buffer) when PATH is too long; both cases are refused.
  if (n == 0 || n >= kMaxEnvChars) return Error("exec: \"" + name + "\": PATH vide ou trop long");
  wchar_t found[MAX_PATH * 4];
  // Passing the PATH value as the only search path keeps every other folder out of the search.
  const DWORD len = ::SearchPathW(pathVar, widen(name).c_str(), L".exe", MAX_PATH * 4, found, nullptr);
  // Zero means not found; a length at or above the buffer size means the path did not fit.
  if (len == 0 || len >= MAX_PATH * 4)
    return Error("exec: \"" + name + "\": programme introuvable dans PATH");
  return std::wstring(found, len);
}

Result<ChildProcess> startChild(const std::wstring &program, const std::wstring &cmdLine, ChildOutput out) {
  auto nul = openNul();
  if (!nul) return nul.error();
  const HANDLE stdOut = out.pipeWrite ? out.pipeWrite : nul->get();
  // Only these handles go into the attribute list, so even with bInheritHandles TRUE below, the
  // child receives just NUL and the write end of the pipe.
  std::vector<HANDLE> inherited{nul->get()};
  if (out.pipeWrite) inherited.push_back(out.pipeWrite);
  HandleList list(inherited);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof(si);
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = nul->get();
  si.StartupInfo.hStdOutput = stdOut;
  si.StartupInfo.hStdError = nul->get();
  si.lpAttributeList = list.get();
  DWORD flags = CREATE_NO_WINDOW;
  // EXTENDED_STARTUPINFO_PRESENT is set only when the list was built; otherwise the child starts
  // from the plain STARTUPINFO part.
  if (list.get()) flags |= EXTENDED_STARTUPINFO_PRESENT;

  std::wstring line = cmdLine; // CreateProcessW may write into it
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                        &si.StartupInfo, &pi))
    return lastError("exec: \"" + narrow(program) + "\"");
  // The thread handle is taken only so that it is closed when the function returns.
  Handle thread(pi.hThread);
  return ChildProcess(Handle(pi.hProcess));
}

Result<Pipe> makeChildPipe() {
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  // Both ends are created inheritable through sa; the read end is made non-inheritable just below.
  if (!::CreatePipe(&r, &w, &sa, 0)) return lastError("création du tube");
  Pipe p{Handle(r), Handle(w)};
  // Only the write end goes to the child.
  ::SetHandleInformation(p.read.get(), HANDLE_FLAG_INHERIT, 0);
  return p;
}

Result<std::string> readPipe(HANDLE readEnd, std::size_t maxBytes) {
  std::string out;
  char chunk[4096];
  for (;;) {
    DWORD got = 0;
    // ERROR_BROKEN_PIPE arrives once every write end is closed, ours in captureOutput and the
    // child's when it exits.
    if (!::ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr)) {
      if (::GetLastError() == ERROR_BROKEN_PIPE) break; // the child closed its end
      return lastError("lecture du tube");
    }
    if (got == 0) break;
    // Checked before appending, so the output never exceeds maxBytes; exactly maxBytes bytes is
    // accepted.
    if (out.size() + got > maxBytes) return Error("sortie de la commande trop longue");
    out.append(chunk, got);
  }
  return out;
}

Result<std::string> captureOutput(const std::vector<std::string> &argv, std::size_t maxBytes) {
  if (argv.empty()) return Error("commande vide");
  auto program = findProgram(argv[0]);
  if (!program) return program.error();
  auto pipe = makeChildPipe();
  if (!pipe) return pipe.error();
  auto child = startChild(*program, commandLine(argv), ChildOutput{pipe->write.get()});
  pipe->write.reset(); // our copy of the write end, so that EOF comes
  if (!child) return child.error();
  auto text = readPipe(pipe->read.get(), maxBytes);
  if (!text) return text.error(); // the child is terminated on the way out
  // The exit status is ignored; waiting without a limit only reaps the child after its output has
  // ended.
  child->wait(std::nullopt);
  return text;
}

Result<std::wstring> quotedForCmd(const std::string &value) {
  // Rejects the double quote, '%', bytes below 0x20 and DEL; bytes from 0x80 up, as used by UTF-8,
  // pass through.
  for (unsigned char c : value)
    if (c == '"' || c == '%' || c < 0x20 || c == 0x7F)
      return Error("caractère refusé dans un argument de cmd");
  return L"\"" + widen(value) + L"\"";
}

Result<ChildProcess> startCmd(const std::wstring &command, ChildOutput out) {
  auto cmd = findProgram("cmd");
  if (!cmd) return cmd.error();
  // Because of /v:off, '!' is not expanded, and /c makes cmd exit once the command has run.
  return startChild(*cmd, L"cmd /d /v:off /c " + command, out);
}

} // namespace calvora::platform::win

namespace calvora::platform {

bool runQuietly(const std::vector<std::string> &argv, std::chrono::milliseconds limit) {
  // Failing to find or start the program counts as false, just like a non-zero exit status.
  if (argv.empty()) return false;
  auto program = win::findProgram(argv[0]);
  if (!program) return false;
  auto child = win::startChild(*program, win::commandLine(argv), {});
  if (!child) return false;
  const auto status = child->wait(limit);
  // A child terminated at the limit has no status and also yields false.
  return status && *status == 0;
}

void startDetached(const std::vector<std::string> &argv) {
  if (argv.empty()) return;
  auto program = win::findProgram(argv[0]);
  if (!program) return;
  auto child = win::startChild(*program, win::commandLine(argv), {});
  if (child) child->release(); // Windows keeps no zombie: closing our handle is enough
}

void openUrl(const std::string &url) {
  // "start" takes its first quoted argument as a window title, hence "".
  auto quoted = win::quotedForCmd(url);
  if (!quoted) return;
  auto child = win::startCmd(L"start \"\" " + *quoted, {});
  if (child) child->release();
}

} // namespace calvora::platform
