// Linux child-process helper shared by the platform implementation.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "common/result.h"

namespace calvora::platform {

// A started child; killed and reaped when destroyed before it was waited.
class ChildProcess {
public:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ChildProcess(ChildProcess&& o) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ~ChildProcess();

  // Waits for the exit (killing the child once `limit` has passed). The exit
  // status, or nothing when it was killed or died of a signal.
  std::optional<int> wait(std::optional<std::chrono::milliseconds> limit);

private:
  pid_t pid_;
};

// Starts argv (looked up on PATH) with stdin and stderr on /dev/null, stdout
// on `stdoutFd` (or /dev/null when negative), descriptors above 2 closed.
Result<ChildProcess> spawnChild(const std::vector<std::string>& argv, int stdoutFd);

} // namespace calvora::platform
