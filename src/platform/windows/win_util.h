// Helpers shared by the Windows platform files: UTF-8 <-> UTF-16 text,
// owned handles and the system's error texts.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"

namespace calvora::platform::win {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

// The system's text for an error code (GetLastError, WSA error or HRESULT),
// without the final line break.
std::string systemMessage(DWORD code);

// "context : system text" for the current GetLastError().
Error lastError(std::string_view context);

// A kernel handle closed when it goes out of scope.
class Handle {
public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Handle(Handle &&o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  Handle &operator=(Handle &&o) noexcept {
    if (this != &o) reset(std::exchange(o.h_, nullptr));
    return *this;
  }
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  ~Handle() { reset(); }

  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void reset(HANDLE h = nullptr) {
    if (h_) ::CloseHandle(h_);
    h_ = h;
  }

private:
  HANDLE h_ = nullptr;
};

// Memory the system allocated with LocalAlloc, freed with LocalFree.
template <class T> class LocalMem {
public:
  LocalMem() = default;
  LocalMem(const LocalMem &) = delete;
  LocalMem &operator=(const LocalMem &) = delete;
  ~LocalMem() {
    if (p_) ::LocalFree(p_);
  }
  T **out() { return &p_; }
  T *get() const { return p_; }

private:
  T *p_ = nullptr;
};

} // namespace calvora::platform::win
