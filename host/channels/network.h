// A linear network as S-parameters on a list of frequencies: the data that a
// Touchstone file carries, after conversion to S referred to 50 ohm at every
// port.
//
// Layout: values[(k * ports + i) * ports + j] = S_(i+1)(j+1) at frequencies[k]
// (row i is the port the wave leaves by, column j the port it enters by).
// Frequencies [Hz] are >= 0 and strictly increasing.
//
// Resampling a network or a response onto other frequencies interpolates the
// magnitude linearly and the unwrapped phase linearly between the two
// neighbouring points: the phase of a delay is linear in frequency, so a
// through path keeps its delay exactly where real and imaginary parts would
// sag between points.
#ifndef CORVANE_HOST_CHANNELS_NETWORK_H
#define CORVANE_HOST_CHANNELS_NETWORK_H

#include <complex>
#include <cstddef>
#include <stdexcept>
#include <vector>

namespace corvane::amisim {

using Complex = std::complex<double>;

// The reference impedance of every port of the simulation [ohm].
inline constexpr double kReferenceOhms = 50.0;

struct Network {
  int ports = 0;
  std::vector<double> frequencies;  // [Hz]
  std::vector<Complex> values;      // frequencies.size() * ports * ports

  std::size_t size() const { return frequencies.size(); }
  // S_(i+1)(j+1) at frequency index k (i, j from 0).
  Complex& at(std::size_t k, int i, int j) {
    return values[(k * static_cast<std::size_t>(ports) + static_cast<std::size_t>(i)) *
                      static_cast<std::size_t>(ports) +
                  static_cast<std::size_t>(j)];
  }
  const Complex& at(std::size_t k, int i, int j) const {
    return values[(k * static_cast<std::size_t>(ports) + static_cast<std::size_t>(i)) *
                      static_cast<std::size_t>(ports) +
                  static_cast<std::size_t>(j)];
  }
  // The entry S_(i+1)(j+1) at every frequency.
  std::vector<Complex> Entry(int i, int j) const;
};

// The phases of h [rad], arg(h[0]) first, each next one moved by a whole
// number of turns to lie within pi of the one before.
std::vector<double> Unwrapped_Phase(const std::vector<Complex>& h);

// h, given at the increasing frequencies f, at each frequency of grid
// (increasing, within f.front() .. f.back()): magnitude and unwrapped phase
// interpolated linearly. Throws std::invalid_argument for a grid point
// outside f.
std::vector<Complex> Resample_Polar(const std::vector<double>& f, const std::vector<Complex>& h,
                                    const std::vector<double>& grid);

// The network on the grid (each entry resampled as above; grid within the
// network's frequencies).
Network Resample_Network(const Network& n, const std::vector<double>& grid);

// The network with its ports renumbered: new port p is old port order[p]
// (0-based, a permutation of 0 .. ports - 1).
Network Reorder_Ports(const Network& n, const std::vector<int>& order);

// The frequencies on which networks can be compared: the union of their
// frequencies inside the range they share (points closer than 1e-9 relative
// merged). Throws std::invalid_argument when the ranges do not overlap.
std::vector<double> Common_Grid(const std::vector<const Network*>& networks);

// The largest singular value of S over all frequencies (1 at most for a
// passive network), and the frequency where it occurs [Hz].
struct SingularPeak {
  double value = 0.0;
  double frequency = 0.0;
};
SingularPeak Largest_Singular_Value(const Network& n);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_CHANNELS_NETWORK_H
