// The channel that the host puts after the transmitter: a built-in lossy
// transmission line generated from a physical model, or a user's impulse
// response read from a file.
//
// Built-in line, per unit of its length:
//   |H(f)| = exp(-(k_s sqrt(f) + k_d f))      [f in Hz, exponent in nepers]
//   k_s sqrt(f_N) = skin_fraction x A,  k_d f_N = (1 - skin_fraction) x A,
//   A = loss_db x ln(10) / 20 (the loss at the Nyquist frequency f_N = 1 / (2 T))
// The skin-effect term grows with sqrt(f), the dielectric term with f. The
// phase is the minimum phase that belongs to that magnitude (a passive line is
// minimum-phase apart from its delay), found with the folded real cepstrum, so
// the response is causal; the delay then shifts it by whole samples. |H(0)| = 1.
#ifndef CORVANE_HOST_CHANNELS_CHANNEL_H
#define CORVANE_HOST_CHANNELS_CHANNEL_H

#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::amisim {

struct LineSpec {
  double bit_time = 100e-12;   // T [s]
  int samples_per_bit = 32;    // sample interval dt = T / samples_per_bit
  double loss_db = 20.0;       // loss at f_N = 1 / (2 T) [dB], >= 0
  double skin_fraction = 0.3;  // share of the Nyquist loss from the skin effect, 0 .. 1
  double delay = 250e-12;      // [s], rounded to whole samples, >= 0
  int length = 2048;           // samples of the returned impulse response, >= 16
};

// Impulse response [V/s] of the line, spec.length samples at dt. A loss of 0
// gives a single sample of 1 / dt at the delay.
std::vector<double> Make_Line_Impulse(const LineSpec& spec);

// |H(f)| of the line [dB, negative for loss].
double Line_Loss_Db(const LineSpec& spec, double f);

struct ImpulseFile {
  std::vector<double> values;    // [V/s]
  double sample_interval = 0.0;  // [s] from a two-column file; 0 for one column
};

class ImpulseFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Longest impulse response a file may give [samples]: at 32 samples per bit
// over 300,000 unit intervals, far beyond any real channel.
inline constexpr std::size_t kMaxImpulseSamples = 10'000'000;
// Longest line of an impulse file [bytes].
inline constexpr std::size_t kMaxImpulseLineBytes = 4096;

// Reads an impulse response: one value per line, or two columns "time value"
// (separated by white space, a comma or a semicolon) with evenly spaced,
// rising times. Lines that are empty or start with "#" are skipped. The file
// is read as a stream (a pipe will do), line by line. Throws ImpulseFileError
// "<path>: line <n>: <what>" (the line where there is one) for a file that
// cannot be opened or is a folder, a byte that is not text, a line longer
// than kMaxImpulseLineBytes, a field that is not a finite decimal number
// (hexadecimal, nan and inf are refused), more than two columns or a change
// in their count, a time not after the one before or off the first step by
// more than 1e-3 of it, more than kMaxImpulseSamples samples (refused as soon
// as the limit is passed), or fewer than 8 samples.
ImpulseFile Read_Impulse_File(const std::string& path);
// The same from an open stream; path names it in the messages.
ImpulseFile Read_Impulse_Stream(std::FILE* stream, const std::string& path);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_CHANNELS_CHANNEL_H
