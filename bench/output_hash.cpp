// corvane_output_hash: one 64-bit FNV-1a hash of everything the transmitter
// hands a simulator over a table of settings, so that a change meant to alter
// no output can be checked bit for bit:
//
//   corvane_output_hash            prints "<hash> <instances> <samples>"
//
// For every row (PVT 0..2 and two out of range, every swing index and two out
// of range, nine cursor pairs, seven samples-per-bit ratios including an exact
// half) it runs AMI_Init on a synthetic impulse response and hashes the return
// value, the impulse response handed back, the output parameter string and
// the message; then it drives AMI_GetWave with one NRZ waveform cut into
// blocks five ways (whole, blocks of 1, 3, 64 and an irregular cycle, each on
// a fresh instance) and hashes every return value, every sample and
// clock_times[0]. scripts/output_hash.sh adds a hash of amisim's outputs.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "corvane_q4_vtr_ami_tx.h"

namespace corvane {
namespace {

struct Hash {
  std::uint64_t value = 14695981039346656037ull;
  void Bytes(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      value ^= bytes[i];
      value *= 1099511628211ull;
    }
  }
  void Long(long v) { Bytes(&v, sizeof v); }
  void Doubles(const double* v, std::size_t n) { Bytes(v, n * sizeof(double)); }
  // A text with its terminator, or one marker byte for null.
  void Text(const char* s) {
    if (s == nullptr) {
      const unsigned char none = 0xff;
      Bytes(&none, 1);
    } else {
      Bytes(s, std::strlen(s) + 1);
    }
  }
};

// A channel-like impulse response [V/s]: a delayed, ringing, decaying pulse.
std::vector<double> Impulse(long row_size, int samples_per_bit) {
  std::vector<double> h(static_cast<std::size_t>(row_size));
  for (long i = 0; i < row_size; ++i) {
    const double t = static_cast<double>(i) / samples_per_bit;
    h[static_cast<std::size_t>(i)] =
        t < 1.0 ? 0.0 : 1e9 * (t - 1.0) * std::exp(-(t - 1.0) / 2.5) * (1.0 + 0.1 * std::cos(3.0 * t));
  }
  return h;
}

// NRZ from a 15-bit LFSR, +-0.5 V, samples_per_bit samples a bit.
std::vector<double> Wave(int bits, int samples_per_bit) {
  std::vector<double> w;
  unsigned state = 0x5a5au & 0x7fffu;
  for (int b = 0; b < bits; ++b) {
    const unsigned bit = ((state >> 14) ^ (state >> 13)) & 1u;
    state = ((state << 1) | bit) & 0x7fffu;
    for (int s = 0; s < samples_per_bit; ++s) w.push_back(bit != 0 ? 0.5 : -0.5);
  }
  return w;
}

int Run() {
  const int corners[] = {0, 1, 2, 3, -1};
  const int swings[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const int cursors[][2] = {{0, 0},   {15, 0},  {0, 24},  {10, 24}, {5, 13},
                            {15, 24}, {16, 25}, {-1, -1}, {3, 7}};
  // bit_time / sample_interval; 7.5 rounds down to 7.
  const double ratios[] = {1.0, 2.0, 7.5, 16.0, 32.0, 100.0 / 3.0, 64.0};
  const int irregular[] = {1, 7, 256, 13, 2, 100, 31};
  const double bit_time = 1e-10;

  Hash hash;
  long instances = 0;
  long samples = 0;
  for (int corner : corners) {
    for (int swing : swings) {
      for (const auto& cursor : cursors) {
        for (double ratio : ratios) {
          const double sample_interval = bit_time / ratio;
          const int spb = ratio == 7.5 ? 7 : static_cast<int>(ratio + 0.5);
          const long row_size = 40L * spb + 3;
          char params[160];
          std::snprintf(params, sizeof params,
                        "(corvane_q4_vtr_ami_tx (TXPRECURSOR %d) (TXPOSTCURSOR %d) (TXDIFFCTRL %d) (PVT %d))",
                        cursor[0], cursor[1], swing, corner);
          const std::vector<double> wave_in = Wave(60, spb);
          for (int split = 0; split < 5; ++split) {
            std::vector<double> impulse = Impulse(row_size, spb);
            char* params_out = nullptr;
            char* message = nullptr;
            void* handle = nullptr;
            const long init = AMI_Init(impulse.data(), row_size, 0, sample_interval, bit_time, params,
                                       &params_out, &handle, &message);
            ++instances;
            if (split == 0) {
              hash.Long(init);
              hash.Doubles(impulse.data(), impulse.size());
              hash.Text(params_out);
              hash.Text(message);
            }
            std::vector<double> wave = wave_in;
            const long n = static_cast<long>(wave.size());
            long at = 0;
            int k = 0;
            while (at < n) {
              long size = split == 0   ? n
                          : split == 1 ? 1
                          : split == 2 ? 3
                          : split == 3 ? 64
                                       : irregular[k++ % 7];
              if (size > n - at) size = n - at;
              double clock = 0.0;
              hash.Long(AMI_GetWave(wave.data() + at, size, &clock, &params_out, handle));
              hash.Doubles(&clock, 1);
              at += size;
            }
            hash.Doubles(wave.data(), wave.size());
            samples += n;
            AMI_Close(handle);
          }
        }
      }
    }
  }
  std::printf("%016llx %ld %ld\n", static_cast<unsigned long long>(hash.value), instances, samples);
  return 0;
}

}  // namespace
}  // namespace corvane

int main() { return corvane::Run(); }
