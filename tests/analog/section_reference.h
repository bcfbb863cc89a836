// Step-by-step model of a recursive section for the tests: the difference
// equations evaluated literally, with a ring buffer of its own indexed by
// modulo. A mismatched inner product counts as 0.0.
#ifndef CORVANE_TESTS_ANALOG_SECTION_REFERENCE_H
#define CORVANE_TESTS_ANALOG_SECTION_REFERENCE_H

#include <algorithm>
#include <vector>

namespace corvane::testing_reference {

struct SectionReference {
  std::vector<double> b, a, ring;
  int pos = 0;

  double Step(double x) {
    const std::size_t n = std::max(b.size(), a.size());
    if (ring.size() != n) {
      ring.assign(n, 0.0);
      pos = 0;
    }
    double w;
    if (a.size() == 1) {
      w = x / a[0];
    } else {
      double f = 0.0;
      if (a.size() == n) {
        for (std::size_t i = 1; i < n; ++i) f = a[i] * ring[(pos + i) % n] + f;
      }
      w = (x - f) / a[0];
    }
    ring[pos] = w;
    double y = 0.0;
    if (b.size() == n) {
      for (std::size_t i = 0; i < n; ++i) y = b[i] * ring[(pos + i) % n] + y;
    }
    pos = pos == 0 ? static_cast<int>(n) - 1 : pos - 1;
    return y;
  }
};

}  // namespace corvane::testing_reference

#endif  // CORVANE_TESTS_ANALOG_SECTION_REFERENCE_H
