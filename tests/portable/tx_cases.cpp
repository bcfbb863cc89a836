// The transmitter model's table of cases, run through a library loaded at
// run time, dumped canonically (case_dump.h). Built for Linux and for
// Windows: the dump of the Linux .so and that of the Windows .dll (run under
// Wine) must be the same bytes.
//
//   corvane_tx_cases LIBRARY DUMP          writes the dump of every case
//   corvane_tx_cases LIBRARY --speed       prints GetWave's time per sample
//
// The table: every corner with swings and cursor pairs across their ranges;
// samples-per-bit ratios from 1 to 1000 (exact halves included) at several
// bit rates; hostile AMI_Init arguments (null pointers, counts at the limits
// of a 32-bit long, non-finite and subnormal timings); hostile parameter
// strings with their warnings (base prefixes without digits, integers beyond
// 32 bits, stray text, quotes, parentheses, megabyte texts, every byte);
// aggressor columns; waveform blocks split in several ways; waveforms with
// non-finite and subnormal samples; hostile AMI_GetWave arguments.
//
// Every input is formed with +, -, * and / only, so that it is the same on
// both platforms whatever their mathematical libraries.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/portable/case_dump.h"
#include "tests/portable/model_library.h"

namespace corvane::portable {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kDenormMin = std::numeric_limits<double>::denorm_min();
constexpr double kSampleInterval = 3.125e-12;  // [s]
constexpr double kBitTime = 100.0e-12;         // [s]: 32 samples per bit
constexpr long kInt32Max = 2147483647;         // LONG_MAX on Windows
constexpr long kInt32Min = -2147483647 - 1;    // LONG_MIN on Windows
const std::string kRoot = "(corvane_q4_vtr_ami_tx";

struct Case {
  std::string label;
  std::optional<std::string> params;  // AMI_parameters_in; none: null
  long row_size = 256;
  long aggressors = 0;
  int columns = 1;  // columns of the matrix handed over
  double sample_interval = kSampleInterval;
  double bit_time = kBitTime;
  bool null_impulse = false;
  bool null_texts = false;  // AMI_parameters_out and msg passed as null
  std::vector<long> blocks = {1024};
  bool hostile_samples = false;
};

std::string Settings(int pre, int post, int swing, int corner) {
  return kRoot + " (TXPRECURSOR " + std::to_string(pre) + ") (TXPOSTCURSOR " + std::to_string(post) +
         ") (TXDIFFCTRL " + std::to_string(swing) + ") (PVT " + std::to_string(corner) + "))";
}

std::string Repeat(const std::string& piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A channel-like impulse response [V/s]: a linear rise over 8 samples to
// 4e10, then a decay by 0.93 a sample. Aggressor columns carry other shapes.
void Fill_Matrix(std::vector<double>* matrix, std::size_t rows, int columns) {
  for (int c = 0; c < columns; ++c) {
    double v = 0.0;
    const double peak = 4.0e10 / static_cast<double>(c + 1) * (c % 2 == 0 ? 1.0 : -1.0);
    for (std::size_t k = 0; k < rows; ++k) {
      v = k < 8 ? peak * static_cast<double>(k) / 8.0 : v * (0.93 - 0.01 * c);
      (*matrix)[static_cast<std::size_t>(c) * rows + k] = v;
    }
  }
}

// PRBS7 (x^7 + x^6 + 1) NRZ of +-0.5 V at samples_per_bit; with
// hostile_samples, NaN, infinities, subnormals and huge values strewn in.
std::vector<double> Waveform(std::size_t length, long samples_per_bit, bool hostile_samples) {
  std::vector<double> wave(length);
  unsigned state = 0x7f;
  double level = 0.5;
  const std::size_t spb = samples_per_bit > 0 ? static_cast<std::size_t>(samples_per_bit) : 1u;
  for (std::size_t k = 0; k < length; ++k) {
    if (k % spb == 0) {
      const unsigned bit = ((state >> 6) ^ (state >> 5)) & 1u;
      state = ((state << 1) | bit) & 0x7fu;
      level = bit != 0 ? 0.5 : -0.5;
    }
    wave[k] = level;
  }
  if (hostile_samples) {
    const double odd[] = {kNaN, -kNaN, kInf, -kInf, kDenormMin, -kDenormMin * 77.0, 1.0e300, -1.0e300, -0.0};
    for (std::size_t i = 0; i < sizeof odd / sizeof odd[0]; ++i) {
      const std::size_t at = 100 + 97 * i;
      if (at < length) wave[at] = odd[i];
    }
  }
  return wave;
}

// Samples per bit for the waveform's bits: the ratio rounded, at least 1.
long Bit_Samples(double sample_interval, double bit_time) {
  const double ratio = bit_time / sample_interval;
  if (!(ratio >= 1.0) || !(ratio < 1.0e6)) return 32;
  return static_cast<long>(ratio + 0.5);
}

void Run_Case(const ModelLibrary& lib, const Case& c, CaseDump* dump) {
  dump->Case(c.label);
  const std::size_t rows = c.row_size > 0 && c.row_size <= 8192 ? static_cast<std::size_t>(c.row_size) : 0u;
  std::vector<double> matrix(rows * static_cast<std::size_t>(c.columns) + 1u);
  Fill_Matrix(&matrix, rows, c.columns);
  std::string params = c.params.value_or("");
  char* params_out = nullptr;
  char* message = nullptr;
  void* handle = nullptr;
  const long init =
      lib.init(c.null_impulse ? nullptr : matrix.data(), c.row_size, c.aggressors, c.sample_interval,
               c.bit_time, c.params ? params.data() : nullptr, c.null_texts ? nullptr : &params_out, &handle,
               c.null_texts ? nullptr : &message);
  dump->Integer("init", init);
  dump->Integer("handle", handle != nullptr ? 1 : 0);
  dump->Text("params_out", params_out);
  dump->Text("msg", message);
  dump->Samples("matrix", matrix.data(), matrix.size());

  long total = 0;
  for (long b : c.blocks) total += b;
  std::vector<double> wave = Waveform(static_cast<std::size_t>(total),
                                      Bit_Samples(c.sample_interval, c.bit_time), c.hostile_samples);
  long done = 0;
  for (long b : c.blocks) {
    double clocks[2] = {7.0, 7.0};
    const long r = lib.get_wave(wave.data() + done, b, clocks, nullptr, handle);
    done += b;
    if (c.blocks.size() <= 8) {
      dump->Integer("getwave", r);
      dump->Real("clock0", clocks[0]);
      dump->Real("clock1", clocks[1]);
    }
  }
  dump->Samples("wave", wave.data(), wave.size());
  dump->Integer("close", lib.close(handle));
}

// AMI_GetWave's own refusals on a served and on a refused instance.
void Run_GetWave_Arguments(const ModelLibrary& lib, CaseDump* dump) {
  for (const bool served : {true, false}) {
    dump->Case(served ? "GetWave arguments, served instance" : "GetWave arguments, refused instance");
    std::vector<double> matrix(64, 1.0e10);
    void* handle = nullptr;
    char* out = nullptr;
    char* msg = nullptr;
    dump->Integer("init", lib.init(matrix.data(), 64, 0, kSampleInterval, served ? kBitTime : kNaN, nullptr,
                                   &out, &handle, &msg));
    std::vector<double> wave(16, 0.25);
    double clocks[2] = {7.0, 7.0};
    dump->Integer("size -1", lib.get_wave(wave.data(), -1, clocks, nullptr, handle));
    dump->Integer("size INT32_MIN", lib.get_wave(wave.data(), kInt32Min, clocks, nullptr, handle));
    dump->Integer("null wave size 5", lib.get_wave(nullptr, 5, clocks, nullptr, handle));
    dump->Integer("null wave size INT32_MAX", lib.get_wave(nullptr, kInt32Max, clocks, nullptr, handle));
    dump->Real("clock0 after refusals", clocks[0]);
    dump->Integer("null wave size 0", lib.get_wave(nullptr, 0, clocks, nullptr, handle));
    dump->Real("clock0", clocks[0]);
    dump->Integer("null clocks", lib.get_wave(wave.data(), 16, nullptr, nullptr, handle));
    dump->Samples("wave", wave.data(), wave.size());
    dump->Integer("null instance", lib.get_wave(wave.data(), 16, clocks, nullptr, nullptr));
    dump->Integer("close", lib.close(handle));
  }
  dump->Case("Init with null handle, Close of null");
  std::vector<double> matrix(64, 1.0e10);
  dump->Integer(
      "init", lib.init(matrix.data(), 64, 0, kSampleInterval, kBitTime, nullptr, nullptr, nullptr, nullptr));
  dump->Samples("matrix", matrix.data(), matrix.size());
  dump->Integer("close", lib.close(nullptr));
}

std::vector<Case> Table() {
  std::vector<Case> t;
  // Settings across their ranges, every corner.
  const int pairs[][2] = {{0, 0}, {15, 0}, {0, 24}, {7, 11}, {15, 24}};
  for (int corner = 0; corner < 3; ++corner)
    for (int swing : {0, 7, 12, 15})
      for (const auto& p : pairs) {
        Case c;
        c.label = "settings " + Settings(p[0], p[1], swing, corner);
        c.params = Settings(p[0], p[1], swing, corner);
        t.push_back(c);
      }
  // Settings beyond their ranges, brought to the nearest end or taken as given.
  for (const char* s : {"(TXDIFFCTRL 16) (PVT 3)", "(TXDIFFCTRL -1) (PVT -1)", "(TXDIFFCTRL 2147483647)",
                        "(PVT -2147483648)", "(TXPRECURSOR 40) (TXPOSTCURSOR 40)", "(TXPRECURSOR -5)"}) {
    Case c;
    c.label = std::string("out of range ") + s;
    c.params = kRoot + " " + s + ")";
    t.push_back(c);
  }
  // Samples per bit, at several bit rates [s].
  struct Ratio {
    const char* label;
    double sample_interval, bit_time;
  };
  for (const Ratio& r :
       {Ratio{"1 spb", kSampleInterval, kSampleInterval},
        Ratio{"2 spb", kSampleInterval, 2 * kSampleInterval},
        Ratio{"3 spb", kSampleInterval, 3 * kSampleInterval},
        Ratio{"7.5 spb (rounds to 7)", kSampleInterval, 7.5 * kSampleInterval},
        Ratio{"8.5 spb (rounds to 8)", kSampleInterval, 8.5 * kSampleInterval},
        Ratio{"0.5000001 spb", kSampleInterval, 0.5000001 * kSampleInterval},
        Ratio{"0.5 spb", kSampleInterval, 0.5 * kSampleInterval}, Ratio{"16 spb at 25 Gb/s", 2.5e-12, 40e-12},
        Ratio{"32 spb at 25 Gb/s", 1.25e-12, 40e-12}, Ratio{"64 spb at 10 Gb/s", 1.5625e-12, kBitTime},
        Ratio{"100 spb at 1 Gb/s", 1e-11, 1e-9}, Ratio{"33.3 spb", 1e-12, 33.3e-12},
        Ratio{"1000 spb", 1e-13, kBitTime}, Ratio{"1e6 spb", kSampleInterval, 1e6 * kSampleInterval},
        Ratio{"1e12 spb", kSampleInterval, 1e12 * kSampleInterval},
        Ratio{"ratio overflows to inf", 1e-300, 1e300}}) {
    Case c;
    c.label = std::string("ratio ") + r.label;
    c.sample_interval = r.sample_interval;
    c.bit_time = r.bit_time;
    c.params = Settings(3, 9, 10, 1);
    t.push_back(c);
  }
  // Hostile AMI_Init arguments.
  struct Init {
    const char* label;
    long row_size;
    double sample_interval, bit_time;
    bool null_impulse;
  };
  for (const Init& a :
       {Init{"null impulse_matrix", 64, kSampleInterval, kBitTime, true},
        Init{"null impulse_matrix, row_size 0", 0, kSampleInterval, kBitTime, true},
        Init{"row_size 0", 0, kSampleInterval, kBitTime, false},
        Init{"row_size 1", 1, kSampleInterval, kBitTime, false},
        Init{"row_size 5", 5, kSampleInterval, kBitTime, false},
        Init{"row_size 6", 6, kSampleInterval, kBitTime, false},
        Init{"row_size 8192", 8192, kSampleInterval, kBitTime, false},
        Init{"row_size -1", -1, kSampleInterval, kBitTime, false},
        Init{"row_size INT32_MIN (LONG_MIN on Windows)", kInt32Min, kSampleInterval, kBitTime, false},
        Init{"row_size INT32_MAX (LONG_MAX on Windows)", kInt32Max, kSampleInterval, kBitTime, false},
        Init{"row_size 2^30: fits a Windows long, its step does not fit an int", 1073741824L, kSampleInterval,
             kBitTime, false},
        Init{"row_size 2^30 - 1, null impulse", 1073741823L, kSampleInterval, kBitTime, true},
        Init{"sample_interval 0", 64, 0.0, kBitTime, false},
        Init{"sample_interval -0", 64, -0.0, kBitTime, false},
        Init{"sample_interval negative", 64, -kSampleInterval, kBitTime, false},
        Init{"sample_interval NaN", 64, kNaN, kBitTime, false},
        Init{"sample_interval -NaN", 64, -kNaN, kBitTime, false},
        Init{"sample_interval inf", 64, kInf, kBitTime, false},
        Init{"sample_interval -inf", 64, -kInf, kBitTime, false},
        Init{"sample_interval subnormal", 64, kDenormMin * 12345.0, kBitTime, false},
        Init{"bit_time NaN", 64, kSampleInterval, kNaN, false},
        Init{"bit_time -NaN", 64, kSampleInterval, -kNaN, false},
        Init{"bit_time inf", 64, kSampleInterval, kInf, false},
        Init{"bit_time -inf", 64, kSampleInterval, -kInf, false},
        Init{"bit_time 0", 64, kSampleInterval, 0.0, false},
        Init{"bit_time negative", 64, kSampleInterval, -kBitTime, false},
        Init{"bit_time subnormal", 64, kSampleInterval, kDenormMin, false},
        Init{"everything wrong", -7, -kNaN, kInf, true}}) {
    Case c;
    c.label = std::string("init ") + a.label;
    c.row_size = a.row_size;
    c.sample_interval = a.sample_interval;
    c.bit_time = a.bit_time;
    c.null_impulse = a.null_impulse;
    t.push_back(c);
  }
  {
    Case c;
    c.label = "init with null output places";
    c.null_texts = true;
    c.params = Settings(1, 2, 3, 2);
    t.push_back(c);
  }
  // Aggressor columns: neither read nor written.
  for (long aggressors : {1L, 3L, -1L, kInt32Min, kInt32Max}) {
    Case c;
    c.label = "aggressors " + std::to_string(aggressors);
    c.aggressors = aggressors;
    c.columns = aggressors >= 1 && aggressors <= 3 ? static_cast<int>(aggressors) + 1 : 2;
    c.params = Settings(4, 6, 9, 0);
    t.push_back(c);
  }
  // Hostile parameter strings and their warnings.
  const std::string bytes = [] {
    std::string s;
    for (int b = 1; b < 256; ++b) s += static_cast<char>(b);
    return s;
  }();
  const std::string megabyte(1u << 20, '7');
  for (const std::string& s : std::vector<std::string>{
           kRoot + " (TXDIFFCTRL 0x))",
           kRoot + " (TXDIFFCTRL -0x))",
           kRoot + " (TXDIFFCTRL 0xg))",
           kRoot + " (TXDIFFCTRL 0X))",
           kRoot + " (TXDIFFCTRL 0xA) (PVT 0x2))",
           kRoot + " (TXDIFFCTRL 0x00000000000000000000000000000009))",
           kRoot + " (TXDIFFCTRL 010) (PVT 08))",
           kRoot + " (TXDIFFCTRL 09))",
           kRoot + " (TXDIFFCTRL +5) (PVT -0))",
           kRoot + " (TXDIFFCTRL - 5) (PVT +))",
           kRoot + " (TXDIFFCTRL 1e1) (PVT 1.9))",
           kRoot + " (TXDIFFCTRL nan) (PVT inf))",
           kRoot + " (TXDIFFCTRL 0x7fffffff) (PVT -0x80000000))",
           kRoot + " (TXPRECURSOR 2147483648) (TXPOSTCURSOR -2147483649))",
           kRoot + " (TXPRECURSOR 99999999999999999999) (TXPOSTCURSOR -0xffffffffffffffffff))",
           kRoot + " (TXPRECURSOR 9223372036854775807) (TXPOSTCURSOR -9223372036854775808))",
           kRoot + " (TXDIFFCTRL \t\v\f\r\n 3))",
           kRoot + " (TXDIFFCTRL 3 4 5))",
           kRoot + " (TXDIFFCTRL \"7\") (PVT '1'))",
           kRoot + " (PVT 1) (TXDIFFCTRL \"7) (PVT 2))",
           kRoot + " (UNKNOWN 5) (PVT 2) (pvt 1))",
           kRoot + " (PVT 1) x y z)",
           kRoot + " (PVT 1)))))",
           kRoot + " ((PVT 1))",
           kRoot + " (PVT (1)))",
           "(another_model (PVT 2))",
           "",
           "   ",
           "(",
           ")",
           "\"",
           kRoot + " (PVT " + bytes + "))",
           kRoot + " (" + bytes + " 1))",
           kRoot + " (PVT " + megabyte + "))",
           kRoot + Repeat(" (PVT 1) (PVT 2)", 1u << 14) + ")",
           kRoot + " (PVT 1)" + Repeat(" x", 1u << 16) + ")",
           kRoot + " (PVT 1))" + std::string(1u << 14, '"'),
           kRoot + Repeat(" (a", 200) + " 1" + std::string(201, ')'),
           std::string(1000, '('),
       }) {
    Case c;
    c.label = "params " + (s.size() <= 200 ? s : s.substr(0, 200) + "... (" + std::to_string(s.size()) + ")");
    c.params = s;
    c.blocks = {256};
    t.push_back(c);
  }
  // Waveform blocks: whole, and split in several ways, across the model's
  // internal passes of 4096 samples.
  const std::vector<std::vector<long>> splits = {
      {10000},
      std::vector<long>(10000, 1),
      [] {
        std::vector<long> b(3333, 3);
        b.push_back(1);
        return b;
      }(),
      [] {
        std::vector<long> b(156, 64);
        b.push_back(16);
        return b;
      }(),
      {1, 7, 0, 100, 4095, 4097, 1700},
      {4096, 4096, 1808},
  };
  for (std::size_t i = 0; i < splits.size(); ++i) {
    Case c;
    c.label = "blocks split " + std::to_string(i);
    c.params = Settings(5, 13, 14, 2);
    c.blocks = splits[i];
    t.push_back(c);
  }
  {
    Case c;
    c.label = "waveform with non-finite and subnormal samples";
    c.params = Settings(5, 13, 14, 0);
    c.blocks = {2000};
    c.hostile_samples = true;
    t.push_back(c);
  }
  return t;
}

// GetWave's time per sample [ns] at 32 samples per bit, default settings:
// the best of 5 rounds of at least 0.1 s over blocks of 4096 samples.
double Speed(const ModelLibrary& lib) {
  std::vector<double> matrix(512);
  Fill_Matrix(&matrix, 512, 1);
  void* handle = nullptr;
  char* out = nullptr;
  char* msg = nullptr;
  if (lib.init(matrix.data(), 512, 0, kSampleInterval, kBitTime, nullptr, &out, &handle, &msg) != 1)
    return -1.0;
  const std::vector<double> source = Waveform(4096, 32, false);
  std::vector<double> wave = source;
  double clocks[1];
  double best = 1e300;
  for (int round = 0; round < 5; ++round) {
    long samples = 0;
    const auto start = std::chrono::steady_clock::now();
    double elapsed = 0.0;
    do {
      for (int rep = 0; rep < 16; ++rep) {
        std::memcpy(wave.data(), source.data(), source.size() * sizeof(double));
        lib.get_wave(wave.data(), 4096, clocks, nullptr, handle);
        samples += 4096;
      }
      elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed < 0.1);
    const double ns = elapsed * 1e9 / static_cast<double>(samples);
    if (ns < best) best = ns;
  }
  lib.close(handle);
  return best;
}

}  // namespace
}  // namespace corvane::portable

int main(int argc, char** argv) {
  using namespace corvane::portable;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s LIBRARY DUMP | LIBRARY --speed\n", argv[0]);
    return 2;
  }
  const ModelLibrary lib(argv[1]);
  if (!lib.ok()) {
    std::fprintf(stderr, "%s: cannot load %s with its three entry points\n", argv[0], argv[1]);
    return 1;
  }
  if (std::strcmp(argv[2], "--speed") == 0) {
    const double ns = Speed(lib);
    if (ns < 0) return 1;
    std::printf("GetWave: %.3f ns per sample\n", ns);
    return 0;
  }
  CaseDump dump;
  for (const Case& c : Table()) Run_Case(lib, c, &dump);
  Run_GetWave_Arguments(lib, &dump);
  if (!dump.Write(argv[2])) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  std::printf("%d cases\n", dump.cases());
  return 0;
}
