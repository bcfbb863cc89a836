// corvane_model_dump: runs AMI_Init as a simulator would and prints what the
// instance computed, for the numpy/scipy side-by-side (bench/compare_numpy.py).
//
//   corvane_model_dump ROW_SIZE SAMPLE_INTERVAL BIT_TIME PARAMS < impulse
//
// The impulse response comes on standard input as ROW_SIZE little-endian
// doubles [V/s]; SAMPLE_INTERVAL and BIT_TIME [s] are read with strtod (hex
// floats keep them exact). Output, one field per line, reals as hex floats:
//   samples_per_bit N
//   taps t0 t1 t2          the FIR's tap weights, t0 on the current sample
//   num b0 .. b5           the output filter's numerator, b[i] of z^-i
//   den a0 .. a5           its denominator
//   state w0 .. w5         its circular buffer of internal values
//   pos P                  slot of the newest internal value
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "corvane_ami.h"
#include "tx/tx_model.h"

namespace corvane {
namespace {

void Print_Reals(const char* key, const double* values, int count) {
  std::printf("%s", key);
  for (int i = 0; i < count; ++i) std::printf(" %a", values[i]);
  std::printf("\n");
}

int Dump(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s ROW_SIZE SAMPLE_INTERVAL BIT_TIME PARAMS < impulse\n", argv[0]);
    return 2;
  }
  const long row_size = std::strtol(argv[1], nullptr, 10);
  const double sample_interval = std::strtod(argv[2], nullptr);
  const double bit_time = std::strtod(argv[3], nullptr);
  if (row_size <= 0) {
    std::fprintf(stderr, "%s: ROW_SIZE must be positive\n", argv[0]);
    return 2;
  }
  std::vector<double> impulse(static_cast<std::size_t>(row_size));
  if (std::fread(impulse.data(), sizeof(double), impulse.size(), stdin) != impulse.size()) {
    std::fprintf(stderr, "%s: expected %ld doubles on standard input\n", argv[0], row_size);
    return 2;
  }

  char* params_out = nullptr;
  char* message = nullptr;
  void* handle = nullptr;
  AMI_Init(impulse.data(), row_size, 0, sample_interval, bit_time, argv[4], &params_out, &handle, &message);
  const TxModel* model = static_cast<const TxModel*>(handle);
  if (model == nullptr || model->ready == 0) {
    std::fprintf(stderr, "%s: AMI_Init refused: %s\n", argv[0], message != nullptr ? message : "");
    if (model != nullptr) AMI_Close(handle);
    return 1;
  }
  const RecursiveSection& section = model->output_filter->section;
  std::printf("samples_per_bit %d\n", model->fir.samples_per_bit);
  Print_Reals("taps", model->fir.taps, model->fir.num_taps);
  Print_Reals("num", section.num.coeffs, section.num.poly_length);
  Print_Reals("den", section.den.coeffs, section.den.poly_length);
  Print_Reals("state", section.state.coeffs, section.state.poly_length);
  std::printf("pos %d\n", section.pos);
  AMI_Close(handle);
  return 0;
}

}  // namespace
}  // namespace corvane

int main(int argc, char** argv) { return corvane::Dump(argc, argv); }
