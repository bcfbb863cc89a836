// Pseudo-random binary sequences PRBS7 .. PRBS31 from maximal-length linear
// feedback shift registers (the usual polynomials for test patterns):
//   7: x^7+x^6+1    9: x^9+x^5+1    11: x^11+x^9+1    13: x^13+x^12+x^2+x+1
//   15: x^15+x^14+1  20: x^20+x^3+1  23: x^23+x^18+1   31: x^31+x^28+1
// State: the last `order` bits, seeded with all ones (or a given non-zero
// word, for sequences that run at another offset); each new bit is the XOR
// of the tapped bits and is shifted in. The period is 2^order - 1 and every
// non-zero word of `order` bits appears once in a period.
#ifndef CORVANE_HOST_STIMULUS_PRBS_H
#define CORVANE_HOST_STIMULUS_PRBS_H

#include <cstdint>

namespace corvane::amisim {

class Prbs {
 public:
  // order must satisfy Prbs_Supported.
  explicit Prbs(int order);
  // seed: the register's first contents (its low `order` bits, not all 0).
  Prbs(int order, std::uint32_t seed);
  int Next();  // the next bit, 0 or 1

 private:
  std::uint32_t state_;
  std::uint32_t mask_;
  std::uint32_t taps_;  // bit i set: register stage i + 1 feeds back
};

bool Prbs_Supported(int order);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_STIMULUS_PRBS_H
