#include "analog/le_filter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "analog/bilinear.h"
#include "base/array_alloc.h"

namespace corvane {

namespace {

constexpr int kNumLength = 5;
constexpr int kDenLength = 6;

// s-domain tables per process corner, highest power of s first, s in rad/s.
constexpr double kNumTable[3][kNumLength] = {
    {2.8e10, 1.054e22, 1.24e34, 1.008e45, 1.63e55},
    {4.405e10, 2.563e22, 9.933e33, 6.574e44, 9.279e54},
    {-3.297e9, 1.806e22, -9.245e32, 2.087e45, 1.075e56},
};
constexpr double kDenTable[3][kDenLength] = {
    {1.0, 8.055e11, 2.386e23, 2.909e34, 1.286e45, 1.628e55},
    {1.0, 5.985e11, 1.603e23, 1.852e34, 7.828e44, 9.206e54},
    {1.0, 2.975e11, 1.742e23, 4.381e34, 4.21e45, 1.076e56},
};

}  // namespace

void Invalid_Le_Type() {
  std::fputs("Invalid le type \n", stdout);
  std::exit(1);
}

LeFilter* New_LeFilter(double bit_rate, int samples_per_bit, double spare, int corner) {
  auto* filter = static_cast<LeFilter*>(Calloc_Or_Fail(1, sizeof(LeFilter), "New_LeFilter"));
  filter->bit_rate = bit_rate;
  filter->samples_per_bit = samples_per_bit;
  filter->spare = spare;
  filter->corner = corner;
  Init_RecursiveSection(&filter->section);
  filter->bypass = 0;
  filter->le_type = 1;
  filter->num_s_length = kNumLength;
  filter->den_s_length = kDenLength;
  filter->num_s = static_cast<double*>(Calloc_Or_Fail(kNumLength, sizeof(double), "New_LeFilter"));
  filter->den_s = static_cast<double*>(Calloc_Or_Fail(kDenLength, sizeof(double), "New_LeFilter"));
  if (corner >= 0 && corner <= 2) {
    std::memcpy(filter->num_s, kNumTable[corner], sizeof kNumTable[corner]);
    std::memcpy(filter->den_s, kDenTable[corner], sizeof kDenTable[corner]);
  }
  return filter;
}

void Build_LeFilter(LeFilter* filter) {
  const double fs = filter->samples_per_bit * filter->bit_rate;
  switch (filter->le_type) {
    case 0:
      return;
    case 1: {
      Dpoly num{0, nullptr};
      Dpoly den{0, nullptr};
      New_Dpoly(&num, filter->num_s_length);
      New_Dpoly(&den, filter->den_s_length);
      for (int i = 0; i < filter->num_s_length; ++i) num.coeffs[i] = filter->num_s[i];
      for (int i = 0; i < filter->den_s_length; ++i) den.coeffs[i] = filter->den_s[i];
      Bilinear(num, den, fs, &filter->section.num, &filter->section.den);
      Free_Dpoly(&num);
      Free_Dpoly(&den);
      return;
    }
    default:
      std::printf("Invalid setting RX EQ = %d\n", filter->le_type);
      std::exit(1);
  }
}

double Run_LeFilter(LeFilter* filter, double x) {
  double y;
  Run_LeFilter_Block(&x, 1, filter, &y);
  return y;
}

void Run_LeFilter_Block(const double* in, int count, LeFilter* filter, double* out) {
  Run_LeFilter_Stream([in, t = 0]() mutable { return in[t++]; }, count, filter, out);
}

void Free_LeFilter(LeFilter* filter) {
  if (filter == nullptr) return;
  std::free(filter->num_s);
  std::free(filter->den_s);
  Free_Dpoly(&filter->section.num);
  Free_Dpoly(&filter->section.den);
  Free_Dpoly(&filter->section.state);
  std::free(filter);
}

}  // namespace corvane
