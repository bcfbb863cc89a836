// Linked into every model's shared library (see corvane_add_model): gives
// back, when the library is unloaded, what the C++ runtime linked into it
// would otherwise keep for good.
//
// The runtime's emergency pool for exceptions (72,704 bytes with this
// toolchain) is taken from the heap when the library is loaded and never
// released by the runtime itself, so each dlopen/dlclose cycle of a host would
// lose it. The runtime's own release routine frees it; it runs here as the
// library's last act, when no code of the library can throw any more. Only a
// library that carries its own copy of the runtime may call it: with a shared
// C++ runtime the pool belongs to the whole process.
#include <cstddef>  // defines __GLIBCXX__ with the GNU C++ runtime

#if defined(CORVANE_STATIC_RUNTIME) && defined(__GLIBCXX__)

namespace __gnu_cxx {
void __freeres() noexcept;
}  // namespace __gnu_cxx

namespace {

__attribute__((destructor)) void Release_Runtime_Pool() { __gnu_cxx::__freeres(); }

}  // namespace

#endif
