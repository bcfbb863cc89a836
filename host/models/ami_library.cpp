#include "host/models/ami_library.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>

#include "host/models/text_input.h"

namespace corvane::amisim {

namespace {

void* Resolve(void* handle, const char* name) {
  dlerror();
  return dlsym(handle, name);
}

template <typename Fn>
Fn As(void* symbol) {
  // dlsym hands back data pointers; POSIX guarantees the conversion.
  Fn fn = nullptr;
  static_assert(sizeof(fn) == sizeof(symbol));
  std::copy_n(reinterpret_cast<const char*>(&symbol), sizeof(fn), reinterpret_cast<char*>(&fn));
  return fn;
}

}  // namespace

long First_Non_Finite(const double* x, long n) {
  for (long i = 0; i < n; ++i) {
    if (!std::isfinite(x[i])) return i;
  }
  return -1;
}

std::string Non_Finite_Text(const std::string& where, double v, long index) {
  const char* what = std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
  return std::string("the model's ") + where + " holds " + what + " at sample " + std::to_string(index);
}

AmiLibrary::AmiLibrary(const std::string& path, bool need_get_wave) : path_(path) {
  // A bare file name is opened in the current folder, not searched for. On
  // Windows a folder is also given by '\\' or a drive's ':'.
#if defined(_WIN32)
  const bool bare = path.find_first_of("/\\:") == std::string::npos;
#else
  const bool bare = path.find('/') == std::string::npos;
#endif
  const std::string open_path = bare ? "./" + path : path;
  handle_ = dlopen(open_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    throw AmiLoadError("cannot load " + path + ": " + (why != nullptr ? why : "unknown reason"));
  }
  init_ = As<AmiInitFn>(Resolve(handle_, "AMI_Init"));
  get_wave_ = As<AmiGetWaveFn>(Resolve(handle_, "AMI_GetWave"));
  close_ = As<AmiCloseFn>(Resolve(handle_, "AMI_Close"));
  const char* missing = init_ == nullptr                ? "AMI_Init"
                        : close_ == nullptr             ? "AMI_Close"
                        : (need_get_wave && !get_wave_) ? "AMI_GetWave"
                                                        : nullptr;
  if (missing != nullptr) {
    dlclose(handle_);
    handle_ = nullptr;
    throw AmiLoadError(
        path + " does not export " + missing +
        (std::string(missing) == "AMI_GetWave" ? " although its .ami says GetWave_Exists True" : ""));
  }
}

AmiLibrary::~AmiLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

AmiInstance::AmiInstance(const AmiLibrary& lib, const std::vector<double>& impulse, double sample_interval,
                         double bit_time, const std::string& params_in,
                         const std::vector<std::vector<double>>& aggressors)
    : lib_(lib), impulse_(impulse), params_in_(params_in.begin(), params_in.end()) {
  params_in_.push_back('\0');
  char* out = nullptr;
  char* msg = nullptr;
  // Column k of the impulse matrix at k * row_size.
  const std::size_t rows = impulse.size();
  impulse_.resize(rows * (1 + aggressors.size()), 0.0);
  for (std::size_t k = 0; k < aggressors.size(); ++k) {
    const std::vector<double>& column = aggressors[k];
    std::copy_n(column.begin(), std::min(rows, column.size()),
                impulse_.begin() + static_cast<long>(rows * (k + 1)));
  }
  const long status =
      lib_.init()(impulse_.data(), static_cast<long>(rows), static_cast<long>(aggressors.size()),
                  sample_interval, bit_time, params_in_.data(), &out, &memory_, &msg);
  for (std::size_t k = 0; k < aggressors.size(); ++k) {
    const auto from = impulse_.begin() + static_cast<long>(rows * (k + 1));
    aggressor_impulses_.emplace_back(from, from + static_cast<long>(rows));
  }
  impulse_.resize(rows);
  params_out_null_ = out == nullptr;
  if (out != nullptr) params_out_ = out;
  if (msg != nullptr) message_ = msg;
  std::string reason;
  if (status != 1) {
    reason = "the model refused AMI_Init (returned " + std::to_string(status) + ")" +
             (message_.empty() ? std::string() : ": " + Model_Text(message_));
  } else if (const long bad = First_Non_Finite(impulse_.data(), static_cast<long>(impulse_.size()));
             bad >= 0) {
    reason = Non_Finite_Text("AMI_Init impulse response", impulse_[static_cast<std::size_t>(bad)], bad);
  } else {
    for (std::size_t k = 0; k < aggressor_impulses_.size() && reason.empty(); ++k) {
      const std::vector<double>& c = aggressor_impulses_[k];
      if (const long at = First_Non_Finite(c.data(), static_cast<long>(c.size())); at >= 0)
        reason = Non_Finite_Text("AMI_Init aggressor column " + std::to_string(k + 1),
                                 c[static_cast<std::size_t>(at)], at);
    }
  }
  if (!reason.empty()) {
    if (memory_ != nullptr) lib_.close()(memory_);
    memory_ = nullptr;
    throw AmiModelFailure(reason);
  }
}

AmiInstance::~AmiInstance() {
  if (memory_ != nullptr) lib_.close()(memory_);
}

void AmiInstance::Get_Wave(double* wave, long n) { Get_Wave(wave, n, nullptr, nullptr); }

void AmiInstance::Get_Wave(double* wave, long n, std::vector<double>* clocks, std::string* params_out) {
  if (lib_.get_wave() == nullptr) throw AmiLoadError(lib_.path() + " has no AMI_GetWave");
  // Room for one clock per sample and a terminator, as hosts leave spare
  // room, then the guard; all of it -1, as models leave entries unwritten.
  const std::size_t entries = static_cast<std::size_t>(std::max(0L, n)) + 2;
  clock_times_.assign(entries + kClockGuard, -1.0);
  char* out = nullptr;
  const long status = lib_.get_wave()(wave, n, clock_times_.data(), &out, memory_);
  if (status != 1)
    throw AmiModelFailure("the model refused AMI_GetWave (returned " + std::to_string(status) + ")");
  if (clocks != nullptr) {
    clocks->clear();
    for (std::size_t k = 0; k + 1 < entries && clock_times_[k] != -1.0; ++k)
      clocks->push_back(clock_times_[k]);
  }
  if (params_out != nullptr) *params_out = out != nullptr ? out : "";
}

}  // namespace corvane::amisim
