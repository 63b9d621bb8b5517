// Child processes on Linux: posix_spawnp without a shell, stdio on
// /dev/null, no inherited descriptors, a kill on the time limit and a reap
// on every path.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "platform/linux/process.h"
#include "platform/platform.h"

// The process's environment, which each child receives unchanged.
extern char** environ;

namespace calvora::platform {

namespace {

// Closes the pidfd on every path.
struct FdGuard {
  int fd = -1;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
};

} // namespace

Result<ChildProcess> spawnChild(const std::vector<std::string>& argv, int stdoutFd) {
  if (argv.empty()) return Error("commande vide");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdin always reads /dev/null; stdout goes to stdoutFd when one is given, else to
  // /dev/null like stderr.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdoutFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Closes every descriptor from 3 up in the child, so it inherits none of the parent's files or
  // sockets.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // posix_spawnp takes non-const char*; the strings in argv outlive the call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself rather than setting errno.
  if (rc != 0) return Error("exec: \"" + argv[0] + "\": " + std::strerror(rc));
  return ChildProcess(pid);
}

// A child still owned at destruction is killed and reaped, so no zombie remains; wait and the move
// constructor set pid_ to -1 to skip this.
ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int st = 0;
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
  }
}

ChildProcess::ChildProcess(ChildProcess&& o) noexcept : pid_(o.pid_) { o.pid_ = -1; }

std::optional<int> ChildProcess::wait(std::optional<std::chrono::milliseconds> limit) {
  if (pid_ <= 0) return std::nullopt;
  int st = 0;
  if (limit) {
    // A pidfd becomes readable when the child exits, so poll sleeps until exit or the deadline; if
    // none can be opened, fd is -1 and the loop sleeps 5 ms at a time.
    FdGuard pidfd{static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0))};
    const auto deadline = std::chrono::steady_clock::now() + *limit;
    for (;;) {
      // WNOHANG returns 0 while the child runs; any error other than EINTR gives up and forgets
      // the pid.
      const pid_t r = ::waitpid(pid_, &st, WNOHANG);
      if (r == pid_) break;
      if (r < 0 && errno != EINTR) {
        pid_ = -1;
        return std::nullopt;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // Example: with a 2000 ms limit and the child still running after 2000 ms, it is killed,
      // reaped and reported as nullopt, the same as a death by signal.
      if (left.count() <= 0) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return std::nullopt; // killed on the time limit
      }
      if (pidfd.fd >= 0) {
        pollfd p{pidfd.fd, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
      } else {
        std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
      }
    }
  } else {
    while (::waitpid(pid_, &st, 0) < 0) {
      if (errno != EINTR) {
        pid_ = -1;
        return std::nullopt;
      }
    }
  }
  pid_ = -1;
  // Only a normal exit yields a status; a death by signal gives nullopt.
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  return std::nullopt;
}

bool runQuietly(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  auto child = spawnChild(argv, -1);
  if (!child) return false;
  const auto status = child->wait(limit);
  // True only for exit status 0 within the limit; a spawn failure, a timeout or a signal all give
  // false.
  return status && *status == 0;
}

void startDetached(const std::vector<std::string>& argv) {
  auto child = spawnChild(argv, -1);
  if (!child) return;
  // Reaped by a background thread so that no zombie is left. Without a
  // thread to spare the child is ended and reaped here, silently.
  try {
    // std::move(child).value() moves the ChildProcess out of the Result, so from then on only the
    // lambda owns the pid.
    std::thread([c = std::move(child).value()]() mutable { c.wait(std::nullopt); }).detach();
  } catch (const std::system_error&) {
  }
}

} // namespace calvora::platform

namespace calvora::platform {

// xdg-open runs detached; its exit status is never reported.
void openUrl(const std::string& url) { startDetached({"xdg-open", url}); }

} // namespace calvora::platform
