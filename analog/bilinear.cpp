#include "analog/bilinear.h"

#include <cstdio>
#include <cstdlib>

#include "base/array_alloc.h"
#include "base/soft_alloc.h"

namespace corvane {

namespace {

// The polynomial arithmetic of the transform on plain arrays, each routine the
// Dpoly routine's own sequence of operations (so the bits are the same), in
// one scratch block instead of a heap block per intermediate polynomial.

// r[0 .. nx+ny-2] = x * y: r cleared, then r[i + j] = x[i] y[j] + r[i + j],
// i outer, j inner, both rising (Mult_Dpoly).
void Multiply(const double* x, int nx, const double* y, int ny, double* r) {
  for (int m = 0; m < nx + ny - 1; ++m) r[m] = 0.0;
  for (int i = 0; i < nx; ++i) {
    for (int j = 0; j < ny; ++j) r[i + j] = x[i] * y[j] + r[i + j];
  }
}

// sum += term over n coefficients; the first term is copied (Add_Dpoly onto
// an empty sum copies its operand, which keeps the sign of a zero).
void Accumulate(const double* term, int n, bool first, double* sum) {
  for (int i = 0; i < n; ++i) sum[i] = first ? term[i] : sum[i] + term[i];
}

// The sums of the transform into num_z and den_z, not yet normalised; 0 when
// the scratch or a result could not be had.
//   P^r and Q^r, r = 0 .. nd: each the one before (first operand) times the
//   factor, from the constant 1; T = P^(nd-k) Q^k; term = T x [coefficient].
int Transform(Dpoly num_s, Dpoly den_s, double fs, int nn, int nd, Dpoly* num_z, Dpoly* den_z,
              AllocShortfall* shortfall) {
  const int n = nd + 1;
  const std::size_t row = static_cast<std::size_t>(n);
  // p_power, q_power: n rows of n; then t, term, num_sum, den_sum.
  auto* block = static_cast<double*>(
      Try_Calloc((2 * row + 4) * row, sizeof(double), "the bilinear transform's scratch", shortfall));
  if (block == nullptr) return 0;
  double* p_power = block;
  double* q_power = p_power + row * row;
  double* t = q_power + row * row;
  double* term = t + row;
  double* num_sum = term + row;
  double* den_sum = num_sum + row;

  const double p[2] = {2.0 * fs, -2.0 * fs};
  const double q[2] = {1.0, 1.0};
  p_power[0] = 1.0;
  q_power[0] = 1.0;
  for (int r = 1; r < n; ++r) {
    Multiply(p_power + static_cast<std::size_t>(r - 1) * row, r, p, 2,
             p_power + static_cast<std::size_t>(r) * row);
    Multiply(q_power + static_cast<std::size_t>(r - 1) * row, r, q, 2,
             q_power + static_cast<std::size_t>(r) * row);
  }
  for (int k = 0; k <= nd; ++k) {
    Multiply(p_power + static_cast<std::size_t>(nd - k) * row, nd - k + 1,
             q_power + static_cast<std::size_t>(k) * row, k + 1, t);  // nd + 1 coefficients
    // den_sum += den_s[k] T
    Multiply(t, n, &den_s.coeffs[k], 1, term);
    Accumulate(term, n, k == 0, den_sum);
    // num_sum += num_s[k - (nd - nn)] T, once the numerator's terms begin
    if (k >= nd - nn) {
      Multiply(t, n, &num_s.coeffs[k - (nd - nn)], 1, term);
      Accumulate(term, n, k == nd - nn, num_sum);
    }
  }

  const Dpoly den_view{n, den_sum};
  const Dpoly num_view{n, num_sum};
  const int ok =
      Try_Copy_Dpoly(den_view, den_z, shortfall) != 0 && Try_Copy_Dpoly(num_view, num_z, shortfall) != 0;
  std::free(block);
  return ok;
}

}  // namespace

int Try_Bilinear(Dpoly num_s, Dpoly den_s, double fs, Dpoly* num_z, Dpoly* den_z, AllocShortfall* shortfall) {
  const int nn = num_s.poly_length - 1;
  const int nd = den_s.poly_length - 1;
  if (nn < 0) {
    std::fputs("Bilinear: order of num_s must be >= 0\n", stdout);
    return 1;
  }
  if (nn > nd) {
    std::fputs("Bilinear: order of num_s must be <= order of den_s\n", stdout);
    return 1;
  }

  const int ok = Transform(num_s, den_s, fs, nn, nd, num_z, den_z, shortfall);
  if (ok != 0) {
    if (num_z->poly_length != nd + 1) {
      std::fputs("Bilinear:  num_z order not equal to nc\n", stdout);
    } else if (den_z->poly_length != nd + 1) {
      std::fputs("Bilinear:  den_z order not equal to nc\n", stdout);
    } else {
      // Normalise to den_z[0] = 1; g = den_s(2 fs), read once.
      const double g = den_z->coeffs[0];
      for (int i = 0; i <= nd; ++i) {
        num_z->coeffs[i] = num_z->coeffs[i] / g;
        den_z->coeffs[i] = den_z->coeffs[i] / g;
      }
    }
  }
  return ok;
}

void Bilinear(Dpoly num_s, Dpoly den_s, double fs, Dpoly* num_z, Dpoly* den_z) {
  if (Try_Bilinear(num_s, den_s, fs, num_z, den_z, nullptr) == 0)
    Fatal_Error("allocation failure in dvector()");
}

}  // namespace corvane
