// Benchmarks of the parameter strings: Read_AmiParamBranch followed by
// Write_AmiParamBranch, as AMI_Init runs them, on
//   - the string a simulator sends this model (a few hundred bytes), and
//   - strings of 16 KB to 1 MB made of the same record repeated: list values,
//     values that draw warnings, a quoted string and a nested group of
//     undeclared names that the reader passes over.
// bytes_per_second should stay flat over the sizes (linear growth); the
// counters give what one pass converted, warned about and wrote.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "params/ami_param.h"
#include "params/param_reader.h"
#include "params/param_writer.h"

namespace corvane {
namespace {

// What a simulator sends: the model's settings with the reserved parameters
// it passes along, which the model does not declare.
const char kSimulatorString[] =
    "(corvane_q4_vtr_ami_tx (AMI_Version \"7.1\") (Init_Returns_Impulse True) "
    "(GetWave_Exists True) "
    "(Max_Init_Aggressors 0) (Ignore_Bits 0) (Modulation NRZ) (TXPRECURSOR 4) "
    "(TXPOSTCURSOR 10) "
    "(TXDIFFCTRL 15) (PVT 1))";

// One record of the long strings (193 bytes): 9 values converted (6 of them
// list values, one a string), 3 warnings, and an undeclared group.
const char kRecord[] =
    " (TAPS 0.125 -0.25 1.5e-3) (CODES 3 010 0x1F) (PVT 1 2) (TXDIFFCTRL abc)"
    " (LABEL \"link (a) b\") (TXPRECURSOR 4)"
    " (Vendor_Group (Corner \"typ\" \"slow\" \"fast\") (Trim 3 4 5 6) (Note "
    "\"spare text here\"))";

std::string Long_String(std::size_t target_bytes) {
  std::string text = "(corvane_q4_vtr_ami_tx";
  while (text.size() + sizeof kRecord < target_bytes) {
    text += kRecord;
  }
  text += ")";
  return text;
}

// The transmitter's four settings, a list of reals, a list of integers and a
// string, freshly declared for every pass (the reader appends to lists).
class BenchTree {
 public:
  BenchTree() { Declare(); }
  ~BenchTree() { Free_AmiParamBranch(root_); }
  BenchTree(const BenchTree&) = delete;
  BenchTree& operator=(const BenchTree&) = delete;

  AmiParamBranch root() const { return root_; }
  int list_values() const { return taps_.count + codes_.count; }

  void Redeclare() {
    Free_AmiParamBranch(root_);
    Declare();
  }

 private:
  void Declare() {
    taps_ = AmiParamList{AMI_TYPE_REAL_LIST, 0, nullptr};
    codes_ = AmiParamList{AMI_TYPE_INT_LIST, 0, nullptr};
    params_[0] = AmiParam{"TXPRECURSOR", AMI_TYPE_INT, {}};
    params_[0].value.integer = 0;
    params_[1] = AmiParam{"TXPOSTCURSOR", AMI_TYPE_INT, {}};
    params_[1].value.integer = 0;
    params_[2] = AmiParam{"TXDIFFCTRL", AMI_TYPE_INT, {}};
    params_[2].value.integer = 12;
    params_[3] = AmiParam{"PVT", AMI_TYPE_INT, {}};
    params_[3].value.integer = 0;
    params_[4] = AmiParam{"TAPS", AMI_TYPE_REAL_LIST, {}};
    params_[4].value.list = &taps_;
    params_[5] = AmiParam{"CODES", AMI_TYPE_INT_LIST, {}};
    params_[5].value.list = &codes_;
    params_[6] = AmiParam{"LABEL", AMI_TYPE_STRING, {}};
    params_[6].value.string = nullptr;
    root_ = AmiParamBranch{"corvane_q4_vtr_ami_tx", kCount, params_};
  }

  static constexpr int kCount = 7;
  AmiParamList taps_{};
  AmiParamList codes_{};
  AmiParam params_[kCount]{};
  AmiParamBranch root_{};
};

int Count_Warnings(const char* message) {
  int lines = 0;
  for (const char* p = message; p != nullptr && (p = std::strstr(p, "**Warning** ")) != nullptr; ++p) {
    ++lines;
  }
  return lines;
}

void Read_Write(benchmark::State& state, const std::string& text) {
  BenchTree tree;
  int converted = 0;
  int warnings = 0;
  int list_values = 0;
  std::size_t written = 0;
  for (auto _ : state) {
    char* message = nullptr;
    converted = Read_AmiParamBranch(text.c_str(), tree.root(), &message);
    char* params_out = Write_AmiParamBranch(tree.root());
    benchmark::DoNotOptimize(params_out);
    state.PauseTiming();
    warnings = Count_Warnings(message);
    list_values = tree.list_values();
    written = std::strlen(params_out);
    state.ResumeTiming();
    std::free(params_out);
    std::free(message);
    tree.Redeclare();
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations()) * static_cast<long long>(text.size()));
  state.counters["input_bytes"] = static_cast<double>(text.size());
  state.counters["converted"] = converted;
  state.counters["warnings"] = warnings;
  state.counters["list_values"] = list_values;
  state.counters["output_bytes"] = static_cast<double>(written);
}

void BM_ParamString_Simulator(benchmark::State& state) { Read_Write(state, kSimulatorString); }
BENCHMARK(BM_ParamString_Simulator);

void BM_ParamString_Long(benchmark::State& state) {
  Read_Write(state, Long_String(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_ParamString_Long)->RangeMultiplier(4)->Range(16 << 10, 1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane
