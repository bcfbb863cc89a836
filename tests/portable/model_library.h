// A model library loaded at run time the way a simulator loads it, on Linux
// (dlopen) and on Windows (LoadLibrary), with the three entry points looked
// up by plain name. Used by the programs that are built for both platforms.
#ifndef CORVANE_TESTS_PORTABLE_MODEL_LIBRARY_H
#define CORVANE_TESTS_PORTABLE_MODEL_LIBRARY_H

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace corvane::portable {

using InitFn = long (*)(double*, long, long, double, double, char*, char**, void**, char**);
using GetWaveFn = long (*)(double*, long, double*, char**, void*);
using CloseFn = long (*)(void*);

class ModelLibrary {
 public:
  // Loads path; ok() tells whether the library and all three entry points were found.
  explicit ModelLibrary(const std::string& path) {
#if defined(_WIN32)
    handle_ = LoadLibraryA(path.c_str());
#else
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
    if (handle_ == nullptr) return;
    init = reinterpret_cast<InitFn>(Symbol("AMI_Init"));
    get_wave = reinterpret_cast<GetWaveFn>(Symbol("AMI_GetWave"));
    close = reinterpret_cast<CloseFn>(Symbol("AMI_Close"));
  }
  ModelLibrary(const ModelLibrary&) = delete;
  ModelLibrary& operator=(const ModelLibrary&) = delete;
  ~ModelLibrary() {
    if (handle_ == nullptr) return;
#if defined(_WIN32)
    FreeLibrary(handle_);
#else
    dlclose(handle_);
#endif
  }

  bool ok() const { return init != nullptr && get_wave != nullptr && close != nullptr; }

  InitFn init = nullptr;
  GetWaveFn get_wave = nullptr;
  CloseFn close = nullptr;

 private:
  // The address of an exported function, as an untyped function pointer.
  using AnyFn = void (*)();
  AnyFn Symbol(const char* name) const {
#if defined(_WIN32)
    return reinterpret_cast<AnyFn>(GetProcAddress(handle_, name));
#else
    return reinterpret_cast<AnyFn>(dlsym(handle_, name));
#endif
  }

#if defined(_WIN32)
  HMODULE handle_ = nullptr;
#else
  void* handle_ = nullptr;
#endif
};

}  // namespace corvane::portable

#endif  // CORVANE_TESTS_PORTABLE_MODEL_LIBRARY_H
