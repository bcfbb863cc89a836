#include "host/check/check_model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/channels/channel.h"
#include "host/channels/overlap_add.h"
#include "host/models/text_input.h"
#include "host/stimulus/prbs.h"

namespace corvane::amisim {

namespace {

void Fill_Guards(double* at) {
  const double g = std::bit_cast<double>(kGuardBits);
  for (long i = 0; i < kGuardCount; ++i) std::memcpy(at + i, &g, sizeof g);
}

bool Guards_Intact(const double* at) {
  const double g = std::bit_cast<double>(kGuardBits);
  for (long i = 0; i < kGuardCount; ++i) {
    if (std::memcmp(at + i, &g, sizeof g) != 0) return false;
  }
  return true;
}

// Length of a well-formed UTF-8 sequence starting at s (at most n bytes), 0 if none.
std::size_t Utf8_Length(const unsigned char* s, std::size_t n) {
  const unsigned char c = s[0];
  std::size_t len = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
  } else {
    return 0;
  }
  if (len > n) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
  }
  return len;
}

bool Same_Bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

std::string First_Difference(const char* what, const std::vector<double>& a, const std::vector<double>& b) {
  if (Same_Bits(a, b)) return "";
  if (a.size() != b.size()) {
    return std::string(what) + ": " + std::to_string(a.size()) + " against " + std::to_string(b.size()) +
           " values";
  }
  std::size_t i = 0;
  while (std::memcmp(&a[i], &b[i], sizeof(double)) == 0) ++i;
  char text[160];
  std::snprintf(text, sizeof text, "%s: value %zu is %.17g against %.17g", what, i, a[i], b[i]);
  return text;
}

}  // namespace

bool CheckTarget::Get_Wave_Usable() const {
  return definition && definition->GetWave_Exists() && exports_get_wave;
}

long CheckTarget::Ignore_Bits() const { return definition ? definition->Ignore_Bits() : 0; }

CheckLink Standard_Link(int spb, double loss_db, double ratio) {
  CheckLink link;
  link.spb = spb;
  link.dt = link.bit_time / (ratio > 0.0 ? ratio : static_cast<double>(spb));
  LineSpec line;
  line.bit_time = link.bit_time;
  line.samples_per_bit = spb;
  line.loss_db = loss_db;
  line.length = 64 * spb;
  link.channel = Make_Line_Impulse(line);
  return link;
}

std::vector<double> Nrz_Wave(int order, bool invert, long n, double dt, double bit_time) {
  std::vector<double> wave(static_cast<std::size_t>(n));
  Prbs prbs(order);
  long bit = -1;
  double level = 0.0;
  // Samples per bit; a whole number of them is taken exactly, so that every
  // bit has the same number of samples.
  const double ratio = bit_time / dt;
  const double whole = std::round(ratio);
  const bool exact = std::fabs(ratio - whole) <= 1e-9 * ratio;
  for (long i = 0; i < n; ++i) {
    const long b = exact ? i / static_cast<long>(whole)
                         : static_cast<long>(std::floor(static_cast<double>(i) / ratio + 1e-9));
    while (bit < b) {
      level = (prbs.Next() != 0) != invert ? 0.5 : -0.5;
      ++bit;
    }
    wave[static_cast<std::size_t>(i)] = level;
  }
  return wave;
}

std::vector<double> Through_Channel(const std::vector<double>& x, const std::vector<double>& channel,
                                    double dt) {
  std::vector<double> kernel = channel;
  for (double& k : kernel) k *= dt;
  std::vector<double> y;
  y.reserve(x.size());
  OverlapAdd conv(kernel, [&y](const double* v, std::size_t n) { y.insert(y.end(), v, v + n); });
  conv.Push(x.data(), x.size());
  conv.Flush();
  return y;
}

std::vector<double> Model_Input(const CheckTarget& t, const CheckLink& link, int order, bool invert,
                                long bits) {
  auto samples = [&](long b) {
    return static_cast<long>(std::ceil(static_cast<double>(b) * link.bit_time / link.dt - 1e-9));
  };
  if (t.kind == ModelKind::kTx) return Nrz_Wave(order, invert, samples(bits), link.dt, link.bit_time);
  // An Rx receives the line's settled output: the pattern runs through the
  // line for one PRBS7 period (longer than the line's 64 UI) before the
  // first sample handed over, so a PRBS7 input stays periodic from its start.
  constexpr long kPreroll = 127;
  const std::vector<double> y = Through_Channel(
      Nrz_Wave(order, invert, samples(bits + kPreroll), link.dt, link.bit_time), link.channel, link.dt);
  return std::vector<double>(y.begin() + samples(kPreroll), y.end());
}

std::string Read_Model_Text(const char* text, bool& null, std::string& fault) {
  null = text == nullptr;
  fault.clear();
  if (text == nullptr) return "";
  const std::size_t n = strnlen(text, kMaxModelText);
  if (n == kMaxModelText) {
    fault = "no terminating NUL within " + std::to_string(kMaxModelText) + " bytes";
    return std::string(text, 200);
  }
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if ((c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    const std::size_t len = c >= 0x80 ? Utf8_Length(s + i, n - i) : 0;
    if (len == 0) {
      char why[96];
      std::snprintf(why, sizeof why, "byte 0x%02X at offset %zu is not text", c, i);
      fault = why;
      break;
    }
    i += len;
  }
  return std::string(text, n);
}

bool All_Finite(const std::vector<double>& v) {
  return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

double Peak_Abs(const std::vector<double>& v) {
  double peak = 0.0;
  for (const double x : v) peak = std::max(peak, std::fabs(x));
  return peak;
}

CheckInstance::CheckInstance(const AmiLibrary& lib, const std::vector<double>& channel,
                             const std::vector<std::vector<double>>& aggressors, double dt, double bit_time,
                             const std::string& params_in)
    : lib_(lib),
      rows_(channel.size()),
      dt_(dt),
      bit_time_(bit_time),
      aggressors_(static_cast<long>(aggressors.size())) {
  matrix_ = channel;
  for (const std::vector<double>& a : aggressors) matrix_.insert(matrix_.end(), a.begin(), a.end());
  Init(params_in.c_str());
}

CheckInstance::CheckInstance(const AmiLibrary& lib, const std::vector<double>& channel, double dt,
                             double bit_time, const char* params_in)
    : lib_(lib), rows_(channel.size()), matrix_(channel), dt_(dt), bit_time_(bit_time) {
  Init(params_in);
}

void CheckInstance::Init(const char* params_in) {
  params_in_null_ = params_in == nullptr;
  if (params_in != nullptr) {
    params_in_copy_ = params_in;
    params_in_.assign(params_in_copy_.begin(), params_in_copy_.end());
    params_in_.push_back('\0');
  }
  const std::size_t used = matrix_.size();
  matrix_.resize(used + kGuardCount);
  Fill_Guards(matrix_.data() + used);
  char* out = nullptr;
  char* msg = nullptr;
  // The host's copy of the parameter string, which the model must not write.
  init_status_ = lib_.init()(matrix_.data(), static_cast<long>(rows_), aggressors_, dt_, bit_time_,
                             params_in_null_ ? nullptr : params_in_.data(), &out, &memory_, &msg);
  params_out_ = Read_Model_Text(out, params_out_null_, params_out_fault_);
  message_ = Read_Model_Text(msg, message_null_, message_fault_);
}

CheckInstance::~CheckInstance() { Close(); }

std::vector<double> CheckInstance::Column(std::size_t c) const {
  const auto from = matrix_.begin() + static_cast<std::ptrdiff_t>(c * rows_);
  return std::vector<double>(from, from + static_cast<std::ptrdiff_t>(rows_));
}

bool CheckInstance::params_in_intact() const {
  return params_in_null_ || std::string(params_in_.data(), params_in_copy_.size()) == params_in_copy_;
}

bool CheckInstance::matrix_guard_intact() const {
  return Guards_Intact(matrix_.data() + rows_ * static_cast<std::size_t>(aggressors_ + 1));
}

long CheckInstance::Get_Wave(double* wave, long n, long clock_entries) {
  const std::size_t count = static_cast<std::size_t>(n);
  wave_buffer_.resize(count + kGuardCount);
  std::copy_n(wave, count, wave_buffer_.begin());
  Fill_Guards(wave_buffer_.data() + count);
  const std::size_t entries = static_cast<std::size_t>(clock_entries > 0 ? clock_entries : n + 2);
  clock_buffer_.assign(entries + kGuardCount, -1.0);
  Fill_Guards(clock_buffer_.data() + entries);
  char* out = nullptr;
  const long status = lib_.get_wave()(wave_buffer_.data(), n, clock_buffer_.data(), &out, memory_);
  std::copy_n(wave_buffer_.begin(), count, wave);
  auto note = [&](const std::string& what) {
    if (fault_.empty()) fault_ = what;
  };
  if (!Guards_Intact(wave_buffer_.data() + count))
    note("AMI_GetWave wrote past the end of a block of " + std::to_string(n) + " samples");
  std::size_t k = 0;
  while (k < entries && clock_buffer_[k] != -1.0) clocks_.push_back(clock_buffer_[k++]);
  if (!Guards_Intact(clock_buffer_.data() + entries)) {
    std::size_t past = 0;
    const double g = std::bit_cast<double>(kGuardBits);
    for (std::size_t i = 0; i < static_cast<std::size_t>(kGuardCount); ++i) {
      if (std::memcmp(&clock_buffer_[entries + i], &g, sizeof g) != 0) past = i + 1;
    }
    note("AMI_GetWave wrote past the end of clock_times (" + std::to_string(entries) +
         " entries for a block of " + std::to_string(n) + " samples): " + std::to_string(past) +
         (past == 1 ? " entry" : " entries") + " beyond it, " + std::to_string(k) +
         " clock times before the first -1");
  }
  if (k == entries) note("clock_times holds no -1 within its " + std::to_string(entries) + " entries");
  return status;
}

long CheckInstance::Close() {
  if (closed_) return 1;
  closed_ = true;
  if (memory_ == nullptr) return 1;
  return lib_.close()(memory_);
}

ModelSession::ModelSession(const AmiLibrary& lib, const ModelRun& run)
    : run_(run), instance_(lib, run.link.channel, {}, run.link.dt, run.link.bit_time, run.params_in) {
  RunRecord& r = record_;
  r.init_status = instance_.init_status();
  r.impulse = instance_.Column(0);
  r.params_out = instance_.params_out();
  r.params_out_null = instance_.params_out_null();
  r.message = instance_.message();
  r.text_fault = !instance_.params_out_fault().empty() ? "AMI_parameters_out: " + instance_.params_out_fault()
                 : !instance_.message_fault().empty()  ? "msg: " + instance_.message_fault()
                                                       : "";
  if (!instance_.matrix_guard_intact()) r.fault = "AMI_Init wrote past the end of the impulse matrix";
  driving_ = r.init_status == 1 && !run.input.empty() && lib.get_wave() != nullptr;
  if (driving_) r.output = run.input;
}

bool ModelSession::Step() {
  const long total = static_cast<long>(record_.output.size());
  if (!driving_ || next_ >= total) return false;
  const long n = std::min(std::max(1L, run_.block), total - next_);
  const long status = instance_.Get_Wave(record_.output.data() + next_, n);
  if (status != 1 && record_.get_wave_status == 1) record_.get_wave_status = status;
  next_ += n;
  return next_ < total;
}

RunRecord ModelSession::Finish() {
  while (Step()) {
  }
  record_.clocks = instance_.clocks();
  if (record_.fault.empty()) record_.fault = instance_.fault();
  record_.close_status = instance_.Close();
  return std::move(record_);
}

RunRecord Run_Model(const AmiLibrary& lib, const ModelRun& run) { return ModelSession(lib, run).Finish(); }

std::string Run_Problem(const RunRecord& r) {
  if (!r.text_fault.empty()) return r.text_fault;
  if (r.init_status != 1) return "AMI_Init returned " + std::to_string(r.init_status);
  if (r.params_out_null) return "AMI_parameters_out null";
  if (!All_Finite(r.impulse)) return "impulse response not finite";
  if (r.get_wave_status != 1) return "AMI_GetWave returned " + std::to_string(r.get_wave_status);
  if (!All_Finite(r.output)) return "AMI_GetWave output not finite";
  return r.fault;
}

bool Same_Signals(const RunRecord& a, const RunRecord& b) {
  RunRecord c = a;
  c.params_out = b.params_out;
  c.params_out_null = b.params_out_null;
  c.message = b.message;
  c.text_fault = b.text_fault;
  return Describe_Difference(c, b).empty();
}

std::string Describe_Difference(const RunRecord& a, const RunRecord& b) {
  if (a.init_status != b.init_status) {
    return "AMI_Init returned " + std::to_string(a.init_status) + " against " + std::to_string(b.init_status);
  }
  if (std::string d = First_Difference("impulse response", a.impulse, b.impulse); !d.empty()) return d;
  if (a.params_out != b.params_out || a.params_out_null != b.params_out_null)
    return "AMI_parameters_out \"" + Model_Text(a.params_out, 200) + "\" against \"" +
           Model_Text(b.params_out, 200) + "\"";
  if (a.message != b.message)
    return "msg \"" + Model_Text(a.message, 200) + "\" against \"" + Model_Text(b.message, 200) + "\"";
  if (a.get_wave_status != b.get_wave_status) return "AMI_GetWave returned different status";
  if (std::string d = First_Difference("AMI_GetWave output", a.output, b.output); !d.empty()) return d;
  if (std::string d = First_Difference("clock times", a.clocks, b.clocks); !d.empty()) return d;
  if (a.fault != b.fault) return "faults \"" + a.fault + "\" against \"" + b.fault + "\"";
  return "";
}

}  // namespace corvane::amisim
