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

LeFilter* Try_New_LeFilter(double bit_rate, int samples_per_bit, double spare, int corner,
                           AllocShortfall* shortfall) {
  auto* filter = static_cast<LeFilter*>(Try_Calloc(1, sizeof(LeFilter), "the output filter", shortfall));
  if (filter == nullptr) return nullptr;
  filter->bit_rate = bit_rate;
  filter->samples_per_bit = samples_per_bit;
  filter->spare = spare;
  filter->corner = corner;
  Init_RecursiveSection(&filter->section);
  filter->bypass = 0;
  filter->le_type = 1;
  filter->num_s_length = kNumLength;
  filter->den_s_length = kDenLength;
  filter->num_s = static_cast<double*>(
      Try_Calloc(kNumLength, sizeof(double), "the output filter's s-domain numerator", shortfall));
  filter->den_s = static_cast<double*>(
      Try_Calloc(kDenLength, sizeof(double), "the output filter's s-domain denominator", shortfall));
  if (filter->num_s == nullptr || filter->den_s == nullptr) {
    Free_LeFilter(filter);
    return nullptr;
  }
  if (corner >= 0 && corner <= 2) {
    std::memcpy(filter->num_s, kNumTable[corner], sizeof kNumTable[corner]);
    std::memcpy(filter->den_s, kDenTable[corner], sizeof kDenTable[corner]);
  }
  return filter;
}

LeFilter* New_LeFilter(double bit_rate, int samples_per_bit, double spare, int corner) {
  LeFilter* filter = Try_New_LeFilter(bit_rate, samples_per_bit, spare, corner, nullptr);
  if (filter == nullptr) Fatal_Error("allocation failure in New_LeFilter()");
  return filter;
}

namespace {

// Build_LeFilter's work; 0 when storage ran out. prepare: also make the
// section's state, which the fatal path leaves to the first sample.
int Build(LeFilter* filter, bool prepare, AllocShortfall* shortfall) {
  const double fs = filter->samples_per_bit * filter->bit_rate;
  switch (filter->le_type) {
    case 0:
      return 1;
    case 1: {
      Dpoly num{0, nullptr};
      Dpoly den{0, nullptr};
      int ok = Try_New_Dpoly(&num, filter->num_s_length, shortfall) != 0 &&
               Try_New_Dpoly(&den, filter->den_s_length, shortfall) != 0;
      if (ok != 0) {
        for (int i = 0; i < filter->num_s_length; ++i) num.coeffs[i] = filter->num_s[i];
        for (int i = 0; i < filter->den_s_length; ++i) den.coeffs[i] = filter->den_s[i];
        ok = Try_Bilinear(num, den, fs, &filter->section.num, &filter->section.den, shortfall);
      }
      Free_Dpoly(&num);
      Free_Dpoly(&den);
      if (ok != 0 && prepare) ok = Try_Prepare_RecursiveSection(&filter->section, shortfall);
      if (ok == 0 && shortfall != nullptr) shortfall->what = "the output filter's coefficients";
      return ok;
    }
    default:
      std::printf("Invalid setting RX EQ = %d\n", filter->le_type);
      std::exit(1);
  }
}

}  // namespace

void Build_LeFilter(LeFilter* filter) {
  if (Build(filter, false, nullptr) == 0) Fatal_Error("allocation failure in dvector()");
}

int Try_Build_LeFilter(LeFilter* filter, AllocShortfall* shortfall) { return Build(filter, true, shortfall); }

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
