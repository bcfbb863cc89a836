// dlopen, dlsym, dlclose and dlerror over LoadLibrary for the Windows build,
// so that amisim loads a model DLL through the same code as a Linux .so.
// The flags are accepted and have no effect (a DLL's imports are always
// bound at load). dlerror gives the last failure of this thread once, as
// "error <GetLastError code>: <the system's text>", then null.
#ifndef CORVANE_HOST_WINDOWS_DLFCN_H
#define CORVANE_HOST_WINDOWS_DLFCN_H

#include <windows.h>

#include <cstdio>

inline constexpr int RTLD_LAZY = 1;
inline constexpr int RTLD_NOW = 2;
inline constexpr int RTLD_GLOBAL = 0x100;
inline constexpr int RTLD_LOCAL = 0;

namespace corvane::dlfcn_windows {

inline DWORD& Last_Error() {
  thread_local DWORD error = 0;
  return error;
}

inline void* Note(void* result) {
  if (result == nullptr) Last_Error() = GetLastError();
  return result;
}

}  // namespace corvane::dlfcn_windows

inline void* dlopen(const char* path, int /*flags*/) {
  return corvane::dlfcn_windows::Note(reinterpret_cast<void*>(LoadLibraryA(path)));
}

inline void* dlsym(void* handle, const char* name) {
  return corvane::dlfcn_windows::Note(
      reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name)));
}

inline int dlclose(void* handle) { return FreeLibrary(static_cast<HMODULE>(handle)) ? 0 : -1; }

inline char* dlerror() {
  thread_local char text[320];
  DWORD& error = corvane::dlfcn_windows::Last_Error();
  if (error == 0) return nullptr;
  const int head = std::snprintf(text, sizeof text, "error %lu: ", static_cast<unsigned long>(error));
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                     text + head, static_cast<DWORD>(sizeof text) - static_cast<DWORD>(head), nullptr);
  // The system's text ends with a line break; without one, the code alone.
  std::size_t end = static_cast<std::size_t>(head) + length;
  while (end > static_cast<std::size_t>(head) &&
         (text[end - 1] == '\n' || text[end - 1] == '\r' || text[end - 1] == ' '))
    --end;
  text[end > static_cast<std::size_t>(head) ? end : static_cast<std::size_t>(head) - 2] = '\0';
  error = 0;
  return text;
}

#endif  // CORVANE_HOST_WINDOWS_DLFCN_H
