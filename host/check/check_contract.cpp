#include "host/check/check_contract.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <latch>
#include <thread>

#include "host/models/ami_tree.h"
#include "host/models/text_input.h"

#if defined(__SANITIZE_ADDRESS__)
// From the AddressSanitizer runtime (its header does not come with GCC).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#define CHECK_SANITIZED_HEAP 1
#endif

namespace corvane::amisim {

namespace {

std::string Shortened(const std::string& text, std::size_t most = 100) { return Model_Text(text, most); }

bool Begins_With_Root(const std::string& text, const std::string& root) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i >= text.size() || text[i] != '(') return false;
  ++i;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (text.compare(i, root.size(), root) != 0) return false;
  const std::size_t after = i + root.size();
  return after == text.size() || text[after] == '(' || text[after] == ')' ||
         std::isspace(static_cast<unsigned char>(text[after]));
}

CheckOutcome Check_Init_Defaults(const CheckTarget& t) {
  const AmiLibrary lib(t.library_path, false);
  const CheckLink link = Standard_Link();
  Check_Step("AMI_Init %s", t.params_in.c_str());
  CheckInstance inst(lib, link.channel, {}, link.dt, link.bit_time, t.params_in);
  const std::string& root = t.definition->root_name;
  if (inst.init_status() != 1) {
    return Fail("returned " + std::to_string(inst.init_status()) +
                (inst.message().empty() ? std::string(" (no message)") : ": " + Shortened(inst.message())));
  }
  if (inst.params_out_null()) return Fail("returned 1 but AMI_parameters_out is null");
  if (!inst.params_out_fault().empty())
    return Fail("AMI_parameters_out is not text: " + inst.params_out_fault());
  if (!Begins_With_Root(inst.params_out(), root))
    return Fail("AMI_parameters_out \"" + Shortened(inst.params_out()) + "\" does not begin with (" + root);
  try {
    Parse_AmiTree(inst.params_out());
  } catch (const AmiSyntaxError& e) {
    return Fail("AMI_parameters_out \"" + Shortened(inst.params_out()) +
                "\" does not read as a parameter tree: " + e.what());
  }
  if (t.definition->Init_Returns_Impulse() && !All_Finite(inst.Column(0)))
    return Fail("the returned impulse response is not finite");
  if (!inst.matrix_guard_intact()) return Fail("AMI_Init wrote past the end of the impulse matrix");
  if (!inst.params_in_intact()) return Fail("AMI_Init wrote into AMI_parameters_in, the host's text");
  Check_Step("AMI_Close");
  const long closed = inst.Close();
  if (closed != 1) return Fail("AMI_Close returned " + std::to_string(closed));
  return Pass("returned 1, AMI_parameters_out \"" + Shortened(inst.params_out(), 60) + "\"");
}

CheckOutcome Check_Init_Message(const CheckTarget& t) {
  const AmiLibrary lib(t.library_path, false);
  const CheckLink link = Standard_Link();
  Check_Step("AMI_Init %s", t.params_in.c_str());
  CheckInstance inst(lib, link.channel, {}, link.dt, link.bit_time, t.params_in);
  if (!inst.message_fault().empty()) return Fail("msg is not readable text: " + inst.message_fault());
  if (inst.message_null()) return Pass("msg null");
  return Pass("msg of " + std::to_string(inst.message().size()) + " bytes: \"" +
              Shortened(inst.message(), 60) + "\"");
}

CheckOutcome Check_Init_Aggressors(const CheckTarget& t) {
  const AmiLibrary lib(t.library_path, false);
  const CheckLink link = Standard_Link();
  long allowed = 0;
  if (const AmiParamDef* p = t.definition->FindReserved("Max_Init_Aggressors"))
    allowed = std::strtol(Default_Of(*p).text.c_str(), nullptr, 10);
  const long count = std::clamp(allowed, 0L, 4L);
  std::vector<std::vector<double>> aggressors;
  for (long a = 0; a < count; ++a) {
    // Crosstalk-like columns: the channel's response scaled and shifted.
    std::vector<double> col(link.channel.size(), 0.0);
    const std::size_t shift = static_cast<std::size_t>(7 * (a + 1));
    for (std::size_t i = shift; i < col.size(); ++i)
      col[i] = -0.05 * static_cast<double>(a + 1) * link.channel[i - shift];
    aggressors.push_back(std::move(col));
  }
  Check_Step("AMI_Init with %ld aggressor columns", count);
  CheckInstance inst(lib, link.channel, aggressors, link.dt, link.bit_time, t.params_in);
  if (inst.init_status() != 1) {
    return Fail("AMI_Init returned " + std::to_string(inst.init_status()) + " with " + std::to_string(count) +
                " aggressor columns (Max_Init_Aggressors " + std::to_string(allowed) + ")");
  }
  if (!inst.matrix_guard_intact()) return Fail("AMI_Init wrote past the end of the impulse matrix");
  for (long a = 0; a < count; ++a) {
    const std::vector<double> col = inst.Column(static_cast<std::size_t>(a + 1));
    if (t.kind == ModelKind::kTx) {
      for (std::size_t i = 0; i < col.size(); ++i) {
        if (std::memcmp(&col[i], &aggressors[static_cast<std::size_t>(a)][i], sizeof(double)) != 0)
          return Fail("Tx changed aggressor column " + std::to_string(a + 1) + " at row " +
                      std::to_string(i));
      }
    } else if (!All_Finite(col)) {
      return Fail("aggressor column " + std::to_string(a + 1) + " is not finite after AMI_Init");
    }
  }
  const std::string kind = t.kind == ModelKind::kTx ? "untouched" : "finite";
  if (count == 0) return Pass("Max_Init_Aggressors 0: one column passed, nothing written past it");
  return Pass(std::to_string(count) + " aggressor columns " + kind + ", nothing written past the matrix");
}

// Bytes of heap in use: glibc's count, or under AddressSanitizer the
// sanitizer's own (its allocator keeps freed blocks in quarantine, so there
// resident memory grows without a leak and the live heap is measured instead).
long Heap_In_Use() {
#if defined(CHECK_SANITIZED_HEAP)
  return static_cast<long>(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 m = mallinfo2();
  return static_cast<long>(m.uordblks + m.hblkhd);
#endif
}

#if defined(CHECK_SANITIZED_HEAP)
constexpr bool kMeasureHeap = true;
#else
constexpr bool kMeasureHeap = false;
#endif

CheckOutcome Check_Close_Frees(const CheckTarget& t) {
  const AmiLibrary lib(t.library_path, false);
  ModelRun run;
  run.link = Standard_Link();
  run.params_in = t.params_in;
  if (t.Get_Wave_Usable()) run.input = Model_Input(t, run.link, 7, false, 32);
  long bad_close = 0;
  long last_bad = 1;
  long rss0 = 0;
  long heap0 = 0;
  for (long cycle = 0; cycle < kLeakCycles + 10; ++cycle) {
    if (cycle == 10) {
      rss0 = Resident_Bytes();
      heap0 = Heap_In_Use();
    }
    if (cycle % 100 == 0) Check_Step("cycle %ld of AMI_Init, AMI_GetWave, AMI_Close", cycle);
    const RunRecord r = Run_Model(lib, run);
    if (r.init_status != 1)
      return Fail("AMI_Init returned " + std::to_string(r.init_status) + " in cycle " +
                  std::to_string(cycle));
    if (r.close_status != 1) {
      ++bad_close;
      last_bad = r.close_status;
    }
  }
  const long grown = Resident_Bytes() - rss0;
  const long heap = Heap_In_Use() - heap0;
  char figures[200];
  std::snprintf(figures, sizeof figures, "resident memory %+.1f KiB, heap in use %+.1f KiB over %ld cycles",
                static_cast<double>(grown) / 1024.0, static_cast<double>(heap) / 1024.0, kLeakCycles);
  if (bad_close > 0) {
    return Fail("AMI_Close returned " + std::to_string(last_bad) + " in " + std::to_string(bad_close) +
                " cycles; " + figures);
  }
  const std::string bound =
      kMeasureHeap ? " (bound 1024 KiB of heap: sanitizer build, whose quarantine holds freed memory)"
                   : " (bound 1024 KiB)";
  if ((kMeasureHeap ? heap : grown) > kLeakBoundBytes) return Fail(figures + bound);
  return Pass(figures + bound);
}

// Four runs that differ in channel, pattern and sense.
std::vector<ModelRun> Distinct_Runs(const CheckTarget& t, long bits) {
  std::vector<ModelRun> runs;
  const int orders[] = {7, 9, 11, 15};
  for (int k = 0; k < 4; ++k) {
    ModelRun run;
    run.link = Standard_Link(32, 10.0 + 5.0 * k);
    run.params_in = t.params_in;
    run.block = 1000 + 24 * k;
    if (t.Get_Wave_Usable()) run.input = Model_Input(t, run.link, orders[k], k % 2 == 1, bits);
    runs.push_back(std::move(run));
  }
  return runs;
}

CheckOutcome Check_Two_Instances(const CheckTarget& t) {
  const AmiLibrary lib(t.library_path, false);
  const std::vector<ModelRun> runs = Distinct_Runs(t, 600);
  Check_Step("instance alone");
  const RunRecord alone = Run_Model(lib, runs[0]);
  Check_Step("two instances in turn");
  ModelSession first(lib, runs[0]);
  ModelSession second(lib, runs[1]);
  for (bool more = true; more;) {
    const bool a = first.Step();
    const bool b = second.Step();
    more = a || b;
  }
  const RunRecord together = first.Finish();
  const RunRecord other = second.Finish();
  const RunRecord other_alone = Run_Model(lib, runs[1]);
  if (const std::string d = Describe_Difference(alone, together); !d.empty())
    return Fail("first instance beside a second differs from it alone: " + d);
  if (const std::string d = Describe_Difference(other_alone, other); !d.empty())
    return Fail("second instance differs from it alone: " + d);
  if (!alone.fault.empty()) return Fail(alone.fault);
  return Pass("each instance's results bit for bit as alone (" + std::to_string(alone.output.size()) +
              " samples of AMI_GetWave output)");
}

CheckOutcome Check_Threads(const CheckTarget& t) {
  const AmiLibrary lib(t.library_path, false);
  const std::vector<ModelRun> runs = Distinct_Runs(t, 1200);
  Check_Step("four runs on one thread");
  std::vector<RunRecord> serial;
  for (const ModelRun& r : runs) serial.push_back(Run_Model(lib, r));
  for (int round = 0; round < 3; ++round) {
    Check_Step("four runs on four threads, round %d", round + 1);
    std::vector<RunRecord> parallel(runs.size());
    std::latch start(static_cast<std::ptrdiff_t>(runs.size()));
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < runs.size(); ++k) {
      threads.emplace_back([&, k] {
        start.arrive_and_wait();
        parallel[k] = Run_Model(lib, runs[k]);
      });
    }
    for (std::thread& th : threads) th.join();
    for (std::size_t k = 0; k < runs.size(); ++k) {
      if (const std::string d = Describe_Difference(serial[k], parallel[k]); !d.empty())
        return Fail("run " + std::to_string(k + 1) + " on its own thread differs: " + d);
    }
  }
  return Pass("4 runs on 4 threads, 3 rounds, bit for bit as on one thread");
}

}  // namespace

long Resident_Bytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

std::vector<CheckSpec> Contract_Checks() {
  return {
      {"init_defaults", "contract",
       "AMI_Init returns 1 on the defaults; AMI_parameters_out begins with the root name", kNeedsExports,
       Check_Init_Defaults},
      {"init_message", "contract", "msg null or readable text", kNeedsExports, Check_Init_Message},
      {"init_aggressors", "contract", "aggressor columns untouched by a Tx; nothing written past the matrix",
       kNeedsInit, Check_Init_Aggressors},
      {"close_frees", "contract", "AMI_Close returns and frees: 1,000 cycles, resident memory flat",
       kNeedsInit, Check_Close_Frees},
      {"two_instances", "contract", "two instances at once give the results of one", kNeedsInit,
       Check_Two_Instances},
      {"threads", "contract", "an instance per thread on 4 threads gives the results of one thread",
       kNeedsInit, Check_Threads},
  };
}

}  // namespace corvane::amisim
