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
//
// A second line, "rx <hash> <instances> <samples>", hashes the receiver the
// same way: for every row (DFE modes and tap counts, clock recovery modes and
// steps, CTLE gains, samples-per-bit ratios) Init_RxModel's return value,
// impulse and strings, then GetWave_RxModel on a channel-filtered NRZ wave cut
// six ways (whole, blocks of 1, 3, 64, 5000 and an irregular cycle, each on a
// fresh instance): every return value, every clock time up to and including
// the -1.0, every output string, every sample.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "corvane_ami.h"
#include "rx/rx_model.h"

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

// The NRZ wave through a short lossy channel (first-order, tau = 1.5 bits),
// as a receiver sees it.
std::vector<double> Received_Wave(int bits, double ratio, int spb) {
  std::vector<double> w = Wave(bits, spb);
  const double pole = std::exp(-1.0 / (1.5 * ratio));
  double y = 0.0;
  for (double& v : w) {
    y = pole * y + (1.0 - pole) * v;
    v = y;
  }
  return w;
}

void Hash_Rx(Hash& hash, long* instances, long* samples) {
  const char* const settings[] = {
      "",
      "(corvane_ami_rx (DFE_MODE off))",
      "(corvane_ami_rx (DFE_MODE fixed) (DFE_TAPS 4))",
      "(corvane_ami_rx (DFE_MODE auto) (DFE_TAPS 1))",
      "(corvane_ami_rx (DFE_MODE adapt) (DFE_TAPS 12) (DFE_GAIN 0.02) (DFE_TAP_RES 0.01))",
      "(corvane_ami_rx (DFE_TAPS 0))",
      "(corvane_ami_rx (CDR_MODE off) (CTLE_GAIN_DB 3))",
      "(corvane_ami_rx (CDR_MODE fixed) (DFE_MODE fixed))",
      "(corvane_ami_rx (CDR_STEP 0.25) (CDR_LIMIT 0) (CTLE_GAIN_DB 20))",
      "(corvane_ami_rx (CDR_STEP 0.001) (CDR_LIMIT 4096) (DFE_TAP_MIN -0.05) (DFE_TAP_MAX 0.05))",
      "(corvane_ami_rx (DFE_MODE bogus) (CDR_MODE bogus))",
  };
  const double ratios[] = {2.0, 7.5, 16.0, 32.0, 100.0 / 3.0};
  const int irregular[] = {1, 7, 256, 13, 2, 100, 31, 4099};
  const double bit_time = 1e-10;
  for (const char* params : settings) {
    for (double ratio : ratios) {
      const double sample_interval = bit_time / ratio;
      const int spb = static_cast<int>(Rx_Samples_Per_Bit(ratio));
      const long row_size = 40L * spb + 3;
      const std::vector<double> wave_in = Received_Wave(1500, ratio, spb);
      const long n = static_cast<long>(wave_in.size());
      std::vector<double> clocks(static_cast<std::size_t>(n + 8));
      for (int split = 0; split < 6; ++split) {
        std::vector<double> impulse = Impulse(row_size, spb);
        RxModel* model = New_RxModel();
        const int init = Init_RxModel(model, impulse.data(), row_size, 0, sample_interval, bit_time, params);
        ++*instances;
        if (split == 0) {
          hash.Long(init);
          hash.Doubles(impulse.data(), impulse.size());
          hash.Text(model->params_out);
          hash.Text(model->message);
        }
        std::vector<double> wave = wave_in;
        long at = 0;
        int k = 0;
        while (at < n) {
          long size = split == 0   ? n
                      : split == 1 ? 1
                      : split == 2 ? 3
                      : split == 3 ? 64
                      : split == 4 ? 5000
                                   : irregular[k++ % 8];
          if (size > n - at) size = n - at;
          char* out = nullptr;
          hash.Long(GetWave_RxModel(model, wave.data() + at, size, clocks.data(), &out));
          std::size_t m = 0;
          while (clocks[m] != -1.0) ++m;
          hash.Doubles(clocks.data(), m + 1);
          hash.Text(out);
          at += size;
        }
        hash.Doubles(wave.data(), wave.size());
        *samples += n;
        Free_RxModel(model);
      }
    }
  }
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
  Hash rx;
  long rx_instances = 0;
  long rx_samples = 0;
  Hash_Rx(rx, &rx_instances, &rx_samples);
  std::printf("rx %016llx %ld %ld\n", static_cast<unsigned long long>(rx.value), rx_instances, rx_samples);
  return 0;
}

}  // namespace
}  // namespace corvane

int main() { return corvane::Run(); }
