// Child processes on Windows, shared by the platform files.
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/windows/win_util.h"

namespace calvora::platform::win {

// A started child; terminated when destroyed before it was waited for.
class ChildProcess {
public:
  explicit ChildProcess(Handle process) : process_(std::move(process)) {}
  ChildProcess(ChildProcess &&) noexcept = default;
  ChildProcess &operator=(ChildProcess &&) = delete;
  ~ChildProcess();

  // Waits for the exit, terminating the child once `limit` has passed. The
  // exit status, or nothing when it was terminated.
  std::optional<unsigned long> wait(std::optional<std::chrono::milliseconds> limit);

  // Lets the child run on its own: closes our handle without stopping it.
  void release() { process_.reset(); }

private:
  Handle process_;
};

// How the child's standard output is connected.
struct ChildOutput {
  HANDLE pipeWrite = nullptr; // inheritable write end of a pipe, or nullptr for NUL
};

// Builds the command line that the C runtime of the child splits back into
// exactly `argv`.
std::wstring commandLine(const std::vector<std::string> &argv);

// The full path of a program named without a folder, searched on PATH only
// (never in the current folder or beside this executable), ".exe" added when
// the name has no extension.
Result<std::wstring> findProgram(const std::string &name);

// Starts a program with the given command line, no window, standard input
// and error on NUL, standard output on the pipe or NUL; the child inherits
// no other handle.
Result<ChildProcess> startChild(const std::wstring &program, const std::wstring &cmdLine, ChildOutput out);

// Runs argv (program found by findProgram) with standard output read
// through a pipe, at most `maxBytes` of it (more is an error), and waits for
// its exit; the exit status is not looked at.
Result<std::string> captureOutput(const std::vector<std::string> &argv, std::size_t maxBytes);

// `value` as one double-quoted argument of a cmd command line. Inside the
// quotes & | < > ^ ( ) are plain text for cmd; a double quote (it would end
// the argument), a percent sign (cmd expands %NAME% even inside quotes) and
// control characters cannot be made safe and are refused.
Result<std::wstring> quotedForCmd(const std::string &value);

// Runs "cmd /d /v:off /c <command>": no AutoRun commands, no delayed
// expansion, whatever the registry says.
Result<ChildProcess> startCmd(const std::wstring &command, ChildOutput out);

// Reads a pipe to its end, at most `maxBytes`.
Result<std::string> readPipe(HANDLE readEnd, std::size_t maxBytes);

// An anonymous pipe whose write end the child inherits.
struct Pipe {
  Handle read, write;
};
Result<Pipe> makeChildPipe();

} // namespace calvora::platform::win
