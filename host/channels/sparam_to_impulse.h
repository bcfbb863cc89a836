// From a measured transfer function H(f) (Sdd21 or S21 on the file's
// frequencies) to the impulse response [V/s] at the simulation's sample
// interval dt.
//
// 1. DC: where the data start above 0 Hz, |H(0)| is extrapolated linearly
//    from the two lowest points (not below 0) and its phase is the multiple
//    of pi nearest to the unwrapped phase extrapolated linearly; a point at
//    0 Hz keeps its real part only. H(0) is real either way.
// 2. Uniform grid f_k = k df, df = 1 / (N dt), k = 0 .. N/2: magnitude and
//    unwrapped phase interpolated linearly between measured points.
// 3. Roll-off: with f_top = min(last measured frequency, 1 / (2 dt)), H is
//    multiplied by a raised-cosine (Hann) taper over the top taper_fraction
//    of 0 .. f_top, W = 1/2 (1 + cos(pi (f - f_a) / (f_top - f_a))) for
//    f_a = (1 - taper_fraction) f_top < f <= f_top, and is 0 above f_top.
// 4. h[n] = IRFFT(H)[n] / dt (FFTW's c2r divided by N and dt).
// 5. Length: the pulse response p (1-UI pulse of height 1) is kept until its
//    tail stays below tail_fraction of its main cursor for good, and at
//    least to the delay plus min_ui unit intervals, in whole unit intervals;
//    or exactly length_ui unit intervals when that is set. N doubles (from at
//    least 4 times that length) until the tail has settled within the first
//    half of the N samples, up to kMaxImpulseFft; the automatic length is at
//    most max_ui unit intervals (and half of kMaxImpulseFft), the work after
//    it (cursors, convolutions) growing with it.
//    Early stop: a response lasts at least its delay plus 1 / (taper_fraction
//    f_top), the time the roll-off takes to die down; when that exceeds the
//    longest automatic length, no N can hold it and N does not double
//    (data that end at 20 Hz against a 3 ps sample interval, say). A delay
//    beyond that length does not size the response either.
//
// Loss at Nyquist: |H| at 1 / (2 T), interpolated between the measured
// points, between the extrapolated DC point and the first point when it lies
// below the data, or the last point's when it lies beyond them.
//
// Delay: -dphi/domega, the least-squares slope of the unwrapped phase over
// the measured points up to the bit rate's Nyquist frequency 1 / (2 T).
// Causality: the energy of h before the main response (before the first
// sample where |h| reaches 1 % of its peak, and in the second half of the
// samples beyond the kept length, which hold negative times), over the energy
// of all N samples.
#ifndef CORVANE_HOST_CHANNELS_SPARAM_TO_IMPULSE_H
#define CORVANE_HOST_CHANNELS_SPARAM_TO_IMPULSE_H

#include <vector>

#include "host/channels/network.h"

namespace corvane::amisim {

inline constexpr int kMaxImpulseFft = 1 << 22;

struct ImpulseSpec {
  double sample_interval = 100e-12 / 32;  // dt [s]
  double bit_time = 100e-12;              // T [s]
  int min_ui = 64;                        // after the delay [UI]
  int length_ui = 0;                      // > 0: the length [UI], as it is
  int max_ui = 4096;                      // the automatic length at most [UI]
  long length_samples = 0;                // > 0: the length [samples] (overrides length_ui)
  double tail_fraction = 1e-3;            // of the main cursor
  double taper_fraction = 0.1;            // of 0 .. f_top
};

enum class NyquistSource {
  kInterpolated,  // between two measured points
  kBelowData,     // between the extrapolated DC point and the first point
  kBeyondData,    // the last point's
};

struct ChannelResponse {
  std::vector<double> impulse;    // [V/s], whole unit intervals
  double delay = 0.0;             // [s]
  double dc_gain = 0.0;           // H(0), real
  bool dc_extrapolated = false;   // the data start above 0 Hz
  double nyquist_loss_db = 0.0;   // 20 log10 |H(1 / (2 T))| (negative: loss)
  bool nyquist_measured = false;  // 1 / (2 T) lies within the data (nyquist_source kInterpolated)
  NyquistSource nyquist_source = NyquistSource::kInterpolated;
  double largest_magnitude = 0.0;   // max |H| over the data
  double causality = 0.0;           // energy fraction before the main response
  bool tail_settled = true;         // false: cut at the longest N allowed, or stopped early
  bool stopped_early = false;       // no N could hold the response: not doubled
  bool delay_beyond_reach = false;  // the delay exceeds the longest response: not sized by it
  double shortest_duration = 0.0;   // delay + 1 / (taper_fraction f_top) [s]
  long length_cap = 0;              // the longest automatic length [samples]
  int fft_length = 0;               // N
};

// f: increasing, >= 0, at least 1 point; h: the same count. Throws
// std::invalid_argument for empty or mismatched data.
ChannelResponse Impulse_From_Response(const std::vector<double>& f, const std::vector<Complex>& h,
                                      const ImpulseSpec& spec);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_CHANNELS_SPARAM_TO_IMPULSE_H
