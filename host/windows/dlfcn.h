// dlopen, dlsym, dlclose and dlerror over LoadLibrary for the Windows build,
// so that amisim loads a model DLL through the same code as a Linux .so.
// The flags are accepted and have no effect (a DLL's imports are always
// bound at load). dlerror gives the last failure of this thread once, as
// "error <GetLastError code>", then null.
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
  thread_local char text[48];
  DWORD& error = corvane::dlfcn_windows::Last_Error();
  if (error == 0) return nullptr;
  std::snprintf(text, sizeof text, "error %lu", static_cast<unsigned long>(error));
  error = 0;
  return text;
}

#endif  // CORVANE_HOST_WINDOWS_DLFCN_H
