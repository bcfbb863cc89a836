// The models the model-agnostic suites run over: one row per model. Each
// model's shared library is reached as a simulator reaches it, loaded from
// the build folder (dlopen, or its stand-in over LoadLibrary on Windows;
// symbols by plain name), since every model exports the same three names. A
// third model is a row here and a row in each suite's table of its cases.
#ifndef CORVANE_TESTS_COMMON_MODEL_TABLE_H
#define CORVANE_TESTS_COMMON_MODEL_TABLE_H

#if defined(_WIN32)
#include "host/windows/dlfcn.h"
#else
#include <dlfcn.h>
#endif

#include <array>
#include <cstddef>
#include <ostream>
#include <string>

#include "tests/common/ami_instance.h"

namespace corvane::testing_util {

enum class ModelKind { kTransmitter, kReceiver };

struct ModelRow {
  const char* label;  // the test names' part: a letter, then letters and digits
  const char* name;   // the library's stem and the root branch's name
  ModelKind kind;
};

inline constexpr std::array<ModelRow, 2> kModelRows{{
    {"Tx", "corvane_q4_vtr_ami_tx", ModelKind::kTransmitter},
    {"Rx", "corvane_ami_rx", ModelKind::kReceiver},
}};

inline void PrintTo(const ModelRow& row, std::ostream* os) { *os << row.label; }

// The message a model hands out after an AMI_Init without warnings (hosts
// decode msg without a null check, so it is never null).
inline std::string No_Warnings_Text(const ModelRow& row) {
  return std::string(row.name) + ": AMI_Init done, no warnings.\n";
}
// The output string of the root alone: the transmitter's from AMI_GetWave,
// and any model's when it has formed none.
inline std::string Root_Only_Text(const ModelRow& row) { return std::string("(") + row.name + ")"; }

// The row of a model by its name (the first row when none matches).
inline const ModelRow& Model_Row(const std::string& name) {
  for (const ModelRow& row : kModelRows) {
    if (name == row.name) return row;
  }
  return kModelRows[0];
}

// The shared library of a row in the build folder.
inline std::string Model_Library(const ModelRow& row) {
#if defined(_WIN32)
  return std::string(CORVANE_BINARY_DIR) + "/" + row.name + ".dll";
#else
  return std::string(CORVANE_BINARY_DIR) + "/" + row.name + ".so";
#endif
}

// The entry points of a row's library, from one process-wide load kept to
// the end (null members when it does not load).
inline const AmiApi& Loaded_Api(const ModelRow& row) {
  static const std::array<AmiApi, kModelRows.size()> apis = [] {
    std::array<AmiApi, kModelRows.size()> all{};
    for (std::size_t i = 0; i < kModelRows.size(); ++i) {
      void* handle = dlopen(Model_Library(kModelRows[i]).c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr) continue;
      all[i] = AmiApi{reinterpret_cast<AmiInitFn>(dlsym(handle, "AMI_Init")),
                      reinterpret_cast<AmiGetWaveFn>(dlsym(handle, "AMI_GetWave")),
                      reinterpret_cast<AmiCloseFn>(dlsym(handle, "AMI_Close"))};
    }
    return all;
  }();
  std::size_t i = 0;
  while (i + 1 < kModelRows.size() && std::string(row.name) != kModelRows[i].name) ++i;
  return apis[i];
}

}  // namespace corvane::testing_util

#endif  // CORVANE_TESTS_COMMON_MODEL_TABLE_H
