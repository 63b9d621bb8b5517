// Fixed values of the agent shell, named once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace calvora::shell {

// The local web server: loopback only, fixed port.
inline constexpr const char *kListenAddress = "127.0.0.1";
inline constexpr std::uint16_t kPort = 8090;

// Connections served at once; further ones wait in the listen backlog.
inline constexpr int kMaxConnections = 64;

// Largest request body accepted (larger: 413) and largest request head.
inline constexpr std::size_t kMaxBodyBytes = 64 * 1024;
inline constexpr std::uint32_t kMaxHeaderBytes = 16 * 1024;

// Largest settings file read; a longer one is treated as unreadable.
inline constexpr std::size_t kMaxConfigFileBytes = 1024 * 1024;

} // namespace calvora::shell
