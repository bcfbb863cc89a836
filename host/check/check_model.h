// The model under `amisim check`: what is known of it before any of its code
// runs (files, definition, parameter string, kind), and the calls the checks
// make into it, each with guard values after every buffer the model may write.
//
// Guards: kGuardCount doubles of the bit pattern kGuardBits follow the impulse
// matrix, every AMI_GetWave block and every clock_times buffer; a guard whose
// bytes changed means the model wrote past the end of that buffer.
//
// Model texts (AMI_parameters_out, msg) are read up to kMaxModelText bytes; a
// text is readable when it ends within that many bytes and holds only
// printable ASCII, tab, line feed, carriage return and well-formed UTF-8.
#ifndef CORVANE_TOOLS_AMISIM_CHECK_MODEL_H
#define CORVANE_TOOLS_AMISIM_CHECK_MODEL_H

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/models/ami_definition.h"
#include "host/models/ami_library.h"
#include "host/models/ami_tree.h"

namespace corvane::amisim {

enum class ModelKind { kTx, kRx };

inline constexpr std::uint64_t kGuardBits = 0x7FF4C0DECAFE0001ull;  // a signalling NaN no model computes
inline constexpr long kGuardCount = 16;
inline constexpr std::size_t kMaxModelText = std::size_t{1} << 20;

// Everything a check receives. Filled in by the command before the first
// check runs; read-only afterwards.
struct CheckTarget {
  std::string ibs_path;    // empty when a library and an .ami file were given
  std::string model_name;  // --model, may be empty
  std::string platform;    // Executable platform token
  std::string library_path;
  std::string ami_path;
  std::optional<AmiNode> ami_tree;          // empty: the .ami file has a syntax error
  std::optional<AmiDefinition> definition;  // empty: the .ami file does not read
  std::string definition_error;             // why, when definition is empty
  std::vector<std::string> out_defaults;    // Out parameters that carried a Default (dropped before reading)
  std::vector<std::pair<std::string, std::string>> sets;  // --set, already checked
  std::string params_in;                                  // AMI_parameters_in of the defaults and the sets
  std::string ibs_model_type;                             // Model_type of the [Model], when an .ibs was given
  bool exports_init_close = false;                        // seen by the load probe
  bool exports_get_wave = false;
  bool init_works = false;  // AMI_Init on the defaults returned 1 in the probe
  ModelKind kind = ModelKind::kTx;
  std::string kind_reason;  // how the kind was decided
  std::string out_dir;      // the report's folder (exists before the checks run); checks may add files

  bool Get_Wave_Usable() const;  // GetWave_Exists True and exported
  long Ignore_Bits() const;      // declared, 0 without a definition
};

// A link at bit_time 100 ps (10 Gb/s), spb samples per bit (the sample
// interval is bit_time / ratio, ratio = spb unless given), and the built-in
// lossy line of loss_db at Nyquist, 250 ps delay, 64 UI long.
struct CheckLink {
  double bit_time = 100e-12;    // [s]
  double dt = 100e-12 / 32;     // [s]
  int spb = 32;                 // whole samples per bit used to lay out stimuli
  std::vector<double> channel;  // [V/s]
};
CheckLink Standard_Link(int spb = 32, double loss_db = 15.0, double ratio = 0.0);

// NRZ of +-0.5 from PRBS order `order` (inverted when invert is set), one bit
// per bit_time, n samples at dt: sample i carries bit i / r for a whole ratio
// r = bit_time / dt (within 1e-9 of it), else floor(i / r + 1e-9).
std::vector<double> Nrz_Wave(int order, bool invert, long n, double dt, double bit_time);

// x through the channel: y[i] = sum_j h[j] dt x[i - j], as many samples as x.
std::vector<double> Through_Channel(const std::vector<double>& x, const std::vector<double>& channel,
                                    double dt);

// What AMI_GetWave receives in the checks, `bits` bits of it: the NRZ itself
// for a Tx; for an Rx the NRZ after the channel, from bit 127 of the pattern
// on (the line settled; the PRBS7 pattern comes round again there).
std::vector<double> Model_Input(const CheckTarget& t, const CheckLink& link, int order, bool invert,
                                long bits);

// Reads a text the model handed out; fault is set (non-empty) when the text
// is not readable. A null pointer gives "" with null set.
std::string Read_Model_Text(const char* text, bool& null, std::string& fault);

bool All_Finite(const std::vector<double>& v);
double Peak_Abs(const std::vector<double>& v);

// One instance, from AMI_Init in the constructor to AMI_Close (Close or the
// destructor; AMI_Close is called whenever the model left a handle).
class CheckInstance {
 public:
  // matrix: column 0 the channel, then the aggressor columns, each
  // channel.size() rows.
  CheckInstance(const AmiLibrary& lib, const std::vector<double>& channel,
                const std::vector<std::vector<double>>& aggressors, double dt, double bit_time,
                const std::string& params_in);
  // AMI_Init with a parameter string passed exactly as given (null when
  // params_in is null).
  CheckInstance(const AmiLibrary& lib, const std::vector<double>& channel, double dt, double bit_time,
                const char* params_in);
  ~CheckInstance();
  CheckInstance(const CheckInstance&) = delete;
  CheckInstance& operator=(const CheckInstance&) = delete;

  long init_status() const { return init_status_; }
  bool handle_null() const { return memory_ == nullptr; }
  // Column c of the matrix after AMI_Init (0: the through channel).
  std::vector<double> Column(std::size_t c) const;
  bool matrix_guard_intact() const;
  bool params_in_intact() const;  // AMI_Init left the host's AMI_parameters_in as it was
  const std::string& params_out() const { return params_out_; }
  bool params_out_null() const { return params_out_null_; }
  const std::string& params_out_fault() const { return params_out_fault_; }
  const std::string& message() const { return message_; }
  bool message_null() const { return message_null_; }
  const std::string& message_fault() const { return message_fault_; }

  // AMI_GetWave on wave[0 .. n) in place (copied through a guarded buffer).
  // clock_entries: length of the clock_times buffer (0: n + 2, the room hosts
  // usually give); it is filled with -1 before the call. Clock times before
  // the first -1 are appended to clocks(); faults (a guard overwritten, no -1
  // in the buffer) to fault(). Returns the model's status.
  long Get_Wave(double* wave, long n, long clock_entries = 0);
  const std::vector<double>& clocks() const { return clocks_; }
  const std::string& fault() const { return fault_; }

  // AMI_Close now; its status (1 when there was no handle). Later calls do nothing.
  long Close();

 private:
  void Init(const char* params_in);

  const AmiLibrary& lib_;
  std::size_t rows_ = 0;
  std::vector<double> matrix_;   // columns then kGuardCount guards
  std::string params_in_copy_;   // what AMI_parameters_in held before AMI_Init
  std::vector<char> params_in_;  // the buffer handed to AMI_Init
  bool params_in_null_ = false;
  double dt_ = 0.0;
  double bit_time_ = 0.0;
  long aggressors_ = 0;
  void* memory_ = nullptr;
  bool closed_ = false;
  long init_status_ = 0;
  std::string params_out_;
  bool params_out_null_ = true;
  std::string params_out_fault_;
  std::string message_;
  bool message_null_ = true;
  std::string message_fault_;
  std::vector<double> wave_buffer_;
  std::vector<double> clock_buffer_;
  std::vector<double> clocks_;
  std::string fault_;
};

// One whole run: AMI_Init, AMI_GetWave over input in blocks of `block`
// samples (none when input is empty or AMI_Init refused), AMI_Close. The run
// must outlive the sessions made from it.
struct ModelRun {
  CheckLink link;
  std::string params_in;
  std::vector<double> input;
  long block = 1024;
};

struct RunRecord {
  long init_status = 0;
  std::vector<double> impulse;  // column 0 after AMI_Init
  std::string params_out;
  bool params_out_null = true;
  std::string message;
  std::string text_fault;    // a model text that is not readable
  long get_wave_status = 1;  // the first status other than 1, else 1
  std::vector<double> output;
  std::vector<double> clocks;
  std::string fault;  // guards, clock list
  long close_status = 1;
};
RunRecord Run_Model(const AmiLibrary& lib, const ModelRun& run);

// The same run one block at a time, so that several instances can be driven
// in turn: AMI_Init in the constructor, AMI_GetWave of the next block in
// Step (false when every block is done), AMI_Close in Finish.
class ModelSession {
 public:
  ModelSession(const AmiLibrary& lib, const ModelRun& run);
  bool Step();
  RunRecord Finish();

 private:
  const ModelRun& run_;
  CheckInstance instance_;
  RunRecord record_;
  long next_ = 0;
  bool driving_ = false;
};

// What went wrong in a run, "" when nothing did: a text not readable,
// AMI_Init or AMI_GetWave not returning 1, AMI_parameters_out null, an
// impulse response or output that is not finite, a guard overwritten.
std::string Run_Problem(const RunRecord& r);

// Whether two runs gave the same signals bit for bit (impulse response,
// output, clocks, statuses); their texts may differ.
bool Same_Signals(const RunRecord& a, const RunRecord& b);

// The first difference between two records, in words ("" when they agree bit
// for bit).
std::string Describe_Difference(const RunRecord& a, const RunRecord& b);

}  // namespace corvane::amisim

#endif  // CORVANE_TOOLS_AMISIM_CHECK_MODEL_H
