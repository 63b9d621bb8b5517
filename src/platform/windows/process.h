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
  ChildProcess(ChildProcess&&) noexcept = default;
  ChildProcess& operator=(ChildProcess&&) = delete;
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
std::wstring commandLine(const std::vector<std::string>& argv);

// The full path of a program named without a folder, searched on PATH only
// (never in the current folder or beside this executable), ".exe" added when
// the name has no extension.
Result<std::wstring> findProgram(const std::string& name);

// Starts a program with the given command line, no window, standard input
// and error on NUL, standard output on the pipe or NUL; the child inherits
// no other handle. `environment` is a UTF-16 environment block, or empty to
// inherit ours.
Result<ChildProcess> startChild(const std::wstring& program, const std::wstring& cmdLine,
                                ChildOutput out, const std::wstring& environment = {});

// Runs argv (program found by findProgram) with standard output read
// through a pipe, at most `maxBytes` of it (more is an error), and waits for
// its exit; the exit status is not looked at.
Result<std::string> captureOutput(const std::vector<std::string>& argv, std::size_t maxBytes);

// Runs "cmd /d /v:on /c <command>" where `command` refers to `value` as
// !CALVORA_VALUE!. The value reaches cmd through the child's environment and
// delayed expansion, after cmd has parsed the line, so & | ^ % < > in it stay
// plain text. Values holding a double quote or a control character are
// refused: they could end the quoted argument.
Result<ChildProcess> startCmdWithValue(std::wstring_view command, const std::string& value,
                                       ChildOutput out);

// Reads a pipe to its end, at most `maxBytes`.
Result<std::string> readPipe(HANDLE readEnd, std::size_t maxBytes);

// An anonymous pipe whose write end the child inherits.
struct Pipe {
  Handle read, write;
};
Result<Pipe> makeChildPipe();

} // namespace calvora::platform::win
