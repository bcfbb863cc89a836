#include "host/sweep/sweep_command.h"

#include "host/cli/declared_impairments.h"

#if defined(_WIN32)
#include <io.h>       // isatty, in amisim.exe
#include <process.h>  // _spawnvp
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>

#include "host/cli/amisim_run.h"
#include "host/cli/declared_impairments.h"
#include "host/models/ami_library.h"
#include "host/models/text_input.h"
#include "host/sweep/sweep_files.h"
#include "host/sweep/sweep_point.h"
#include "host/sweep/sweep_runner.h"

#if !defined(_WIN32)
extern char** environ;
#endif

namespace corvane::amisim {

namespace fs = std::filesystem;

namespace {

long ToLong(const std::string& option, const std::string& text, long lo, long hi) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || errno != 0 || end != text.c_str() + text.size())
    throw UsageError(option + " needs a whole number, not \"" + text + "\"");
  if (v < lo || v > hi)
    throw UsageError(option + " must lie in " + std::to_string(lo) + " .. " + std::to_string(hi) + ", not " +
                     text);
  return v;
}

bool EndsWith(const std::string& s, const char* tail) {
  const std::size_t n = std::char_traits<char>::length(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// A model argument, which ends a --vary-channel list.
bool ModelFile(const std::string& s) {
  return EndsWith(s, ".ibs") || EndsWith(s, ".ami") || EndsWith(s, ".so") || EndsWith(s, ".dll");
}

// A Touchstone file's name: .sNp for N ports (any case).
bool Touchstone_Name(const std::string& s) {
  const std::size_t dot = s.rfind('.');
  if (dot == std::string::npos || s.size() < dot + 4) return false;
  const std::string ext = s.substr(dot + 1);
  if (std::tolower(static_cast<unsigned char>(ext.front())) != 's' ||
      std::tolower(static_cast<unsigned char>(ext.back())) != 'p')
    return false;
  for (std::size_t i = 1; i + 1 < ext.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(ext[i]))) return false;
  }
  return true;
}

struct MetricName {
  const char* option;  // --metric value
  const char* column;  // sweep.csv column
  const char* unit;
};
constexpr MetricName kMetrics[] = {
    {"com", "com_dB", "dB"},
    {"eye-height-ber", "eye_height_ber_mV", "mV"},
    {"eye-width-ber", "eye_width_ber_ps", "ps"},
    {"peak-distortion", "eye_height_pd_mV", "mV"},
};

const MetricName* FindMetric(const std::string& name) {
  for (const MetricName& m : kMetrics) {
    if (name == m.option) return &m;
  }
  return nullptr;
}

std::string Number17(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// A bar of 40 cells with the points done, redrawn in place on a terminal.
class SweepProgress {
 public:
  SweepProgress(std::FILE* err, bool enabled) : err_(err), enabled_(enabled && isatty(fileno(err))) {}
  void Show(std::size_t done, std::size_t count) {
    if (!enabled_) return;
    const int percent = static_cast<int>(100 * done / count);
    if (percent == last_ && done != count) return;
    last_ = percent;
    constexpr int kCells = 40;
    std::string bar(static_cast<std::size_t>(percent * kCells / 100), '#');
    bar.resize(kCells, '.');
    std::fprintf(err_, "\rsweep [%s] %zu/%zu points", bar.c_str(), done, count);
    std::fflush(err_);
  }
  void Clear() {
    if (enabled_ && last_ >= 0) std::fprintf(err_, "\r%75s\r", "");
    std::fflush(err_);
  }

 private:
  std::FILE* err_;
  bool enabled_;
  int last_ = -1;
};

// The pre- or post-cursor parameter of the optimiser: the one given, or the
// only In parameter whose name holds "PRECURSOR" ("POSTCURSOR"), or else "PRE"
// ("POST").
const AmiParamDef& CursorParameter(const AmiDefinition& def, const std::string& given,
                                   const std::string& which) {
  if (!given.empty()) {
    const AmiParamDef* p = def.FindModel(given);
    if (p == nullptr || (p->usage != AmiUsage::kIn && p->usage != AmiUsage::kInOut))
      throw SweepError("--" + which + " " + given + ": no such Model_Specific In parameter");
    return *p;
  }
  std::string upper = which;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& key : {upper + "CURSOR", upper}) {
    std::vector<const AmiParamDef*> found;
    for (const AmiParamDef& p : def.model) {
      std::string name = p.name;
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if ((p.usage == AmiUsage::kIn || p.usage == AmiUsage::kInOut) && name.find(key) != std::string::npos)
        found.push_back(&p);
    }
    if (found.size() == 1) return *found[0];
    if (found.size() > 1) break;
  }
  throw SweepError("cannot tell the " + which + "-cursor parameter by its name; give it with --" + which +
                   " NAME");
}

// Everything a sweep needs before its first point, checked.
struct SweepPlan {
  LoadedModel model;
  LoadedModel rx_model;  // library null without --rx
  SweepContext context;
  std::optional<SweepGrid> grid;
  SweepInfo info;
  std::string header;
  std::string out_dir;
  std::string csv_path;
  std::string info_path;
  std::size_t kept = 0;  // rows of the shard already in sweep.csv
  std::uintmax_t kept_bytes = 0;
  std::string link_description;
  std::size_t pre_axis = 0, post_axis = 0;  // optimise
};

void Plan_Sweep(SweepMode mode, const SweepArgs& args, SweepPlan& plan) {
  const Options& o = args.base;
  plan.model = Load_Model(o);
  const AmiDefinition& def = plan.model.definition;
  Checked_Parameters_In(def, o.sets);
  plan.context.library = plan.model.library.get();
  plan.context.definition = &def;
  plan.context.base_sets = o.sets;
  const bool receiver = !o.rx_ibs_file.empty() || !o.rx_library.empty();
  if (receiver) {
    Options as_model = o;
    as_model.ibs_file = o.rx_ibs_file;
    as_model.library = o.rx_library;
    as_model.ami_file = o.rx_ami_file;
    as_model.model_name = o.rx_model_name;
    try {
      plan.rx_model = Load_Model(as_model);
      Checked_Parameters_In(plan.rx_model.definition, o.rx_sets);
    } catch (const RunError& e) {
      // The check speaks of --set; for the receiver the option is --rx-set.
      std::string why = e.what();
      if (why.rfind("--set", 0) == 0) why.replace(0, 5, "--rx-set");
      throw RunError("receiver: " + why);
    }
    plan.context.rx_library = plan.rx_model.library.get();
    plan.context.rx_definition = &plan.rx_model.definition;
    plan.context.rx_base_sets = o.rx_sets;
    plan.context.block_samples = o.block_samples;
  }

  // Axes: the channels outermost, then --vary in order; the optimiser's pre-
  // and post-cursor axes last, post-cursor fastest.
  std::vector<SweepAxis> axes;
  if (!args.channels.empty()) {
    SweepAxis channel;
    channel.name = "channel";
    channel.channel = true;
    for (const std::string& file : args.channels) {
      if (file.find_first_of(",\"\n\r") != std::string::npos)
        throw SweepError("--vary-channel " + file + ": a file name with a comma, quote or line feed");
      channel.values.push_back(file);
    }
    axes.push_back(std::move(channel));
  }
  std::optional<SweepAxis> pre, post;
  const AmiParamDef* pre_def = nullptr;
  const AmiParamDef* post_def = nullptr;
  if (mode == SweepMode::kOptimise) {
    pre_def = &CursorParameter(def, args.pre_name, "pre");
    post_def = &CursorParameter(def, args.post_name, "post");
    if (pre_def == post_def)
      throw SweepError("the pre- and post-cursor parameters are both " + pre_def->name);
  }
  const std::string rx_prefix = kReceiverPrefix;
  for (const std::string& spec : args.vary) {
    if (spec.rfind(rx_prefix, 0) == 0) {
      if (!receiver) throw SweepError("--vary " + spec + ": a receiver parameter needs a receiver (--rx)");
      SweepAxis axis;
      try {
        axis = Make_Axis(plan.rx_model.definition, spec.substr(rx_prefix.size()));
      } catch (const SweepError& e) {
        std::string why = e.what();
        if (why.rfind("--vary ", 0) == 0) why.insert(7, rx_prefix);
        throw SweepError(why);
      }
      for (const auto& set : o.rx_sets) {
        if (set.first == axis.name) throw SweepError("--vary rx:" + axis.name + ": also given with --rx-set");
      }
      axis.name = rx_prefix + axis.name;
      axis.receiver = true;
      axes.push_back(std::move(axis));
      continue;
    }
    SweepAxis axis = Make_Axis(def, spec);
    for (const auto& set : o.sets) {
      if (set.first == axis.name) throw SweepError("--vary " + axis.name + ": also given with --set");
    }
    if (pre_def != nullptr && axis.name == pre_def->name) {
      pre = std::move(axis);
    } else if (post_def != nullptr && axis.name == post_def->name) {
      post = std::move(axis);
    } else {
      axes.push_back(std::move(axis));
    }
  }
  if (mode == SweepMode::kOptimise) {
    for (const auto& set : o.sets) {
      if (set.first == pre_def->name || set.first == post_def->name)
        throw SweepError("--set " + set.first + ": the optimiser varies it (restrict it with --vary)");
    }
    plan.pre_axis = axes.size();
    axes.push_back(pre ? *pre : Declared_Axis(*pre_def));
    plan.post_axis = axes.size();
    axes.push_back(post ? *post : Declared_Axis(*post_def));
  }
  if (axes.empty()) throw SweepError("nothing to sweep: give --vary NAME=... or --vary-channel FILE...");
  plan.grid.emplace(std::move(axes));

  // The links, all read and checked before anything is written.
  std::vector<std::string>& cmd = plan.info.command;
  cmd.push_back("model_ami " + File_Hash(plan.model.ami_path, ".ami file"));
  cmd.push_back("model_library " + File_Hash(plan.model.library_path, "model library"));
  for (const auto& [name, value] : o.sets) cmd.push_back("set " + name + "=" + value);
  if (receiver) {
    cmd.push_back("rx_ami " + File_Hash(plan.rx_model.ami_path, "receiver's .ami file"));
    cmd.push_back("rx_library " + File_Hash(plan.rx_model.library_path, "receiver library"));
    for (const auto& [name, value] : o.rx_sets) cmd.push_back("rx_set " + name + "=" + value);
  }
  cmd.push_back("bit_rate " + Number17(o.bit_rate));
  // A --vary-channel file is a Touchstone file (.sNp) in place of the
  // --channel cascade, or else an impulse file; crosstalk files stay as given.
  Checked_Parameters_In(def, o.aggressor_sets);
  plan.context.aggressor_sets = o.aggressor_sets;
  if (!args.channels.empty()) {
    for (const std::string& file : args.channels) {
      Options one = o;
      if (Touchstone_Name(file)) {
        one.channel_files = {file};
      } else {
        one.impulse_file = file;
      }
      std::string description;
      plan.context.links.push_back(Make_Link(one, description));
      cmd.push_back("channel " + File_Hash(file, "channel file"));
    }
    plan.link_description = std::to_string(args.channels.size()) + " channel files";
  } else {
    plan.context.links.push_back(Make_Link(o, plan.link_description));
    if (!o.channel_files.empty()) {
      for (const std::string& file : o.channel_files)
        cmd.push_back("channel " + File_Hash(file, "Touchstone file"));
    } else if (!o.impulse_file.empty()) {
      cmd.push_back("channel " + File_Hash(o.impulse_file, "impulse file"));
    } else {
      cmd.push_back("line loss_db=" + Number17(o.loss_db) + " skin_fraction=" + Number17(o.skin_fraction) +
                    " delay=" + Number17(o.delay) + " channel_ui=" + std::to_string(o.channel_ui));
    }
  }
  if (!o.channel_files.empty() || (!args.channels.empty() && Touchstone_Name(args.channels[0]))) {
    cmd.push_back("touchstone thru_ports=" + o.thru_ports +
                  " channel_ui=" + (o.channel_ui_given ? std::to_string(o.channel_ui) : std::string("auto")));
  }
  for (const Options::CrosstalkFile& x : o.crosstalk_files) {
    cmd.push_back(std::string("crosstalk ") + (x.near_end ? "next " : "fext ") +
                  File_Hash(x.path, "crosstalk file") + " ports=" + x.ports);
  }
  for (const auto& [name, value] : o.aggressor_sets) cmd.push_back("aggressor_set " + name + "=" + value);
  std::string spbs;
  for (const LinkSetup& link : plan.context.links)
    spbs += (spbs.empty() ? "" : ",") + std::to_string(link.samples_per_bit);
  cmd.push_back("samples_per_bit " + spbs);
  for (const SweepAxis& axis : plan.grid->axes()) {
    if (axis.channel) continue;
    std::string values;
    for (const std::string& v : axis.values) values += (values.empty() ? "" : ",") + v;
    cmd.push_back("vary " + axis.name + "=" + values);
  }
  // The statistical eye and the time domain take the single run's BER,
  // noise, jitter and modulation.
  StatEyeOptions& eye = plan.context.stat_eye;
  eye.ber_target = o.ber_target;
  Apply_Jitter(o, eye);
  eye.levels = o.levels;
  eye.aggressor_phase_any = o.aggressor_phase_any;
  eye.aggressor_skew_ui = o.aggressor_skew_ui;
  // The jitter, noise and modulation the models' .ami files declare add to
  // the command line's, as in a single run (values AMI_Init returns differ
  // from point to point and are not read here).
  ModelImpairments tx_declared;
  ModelImpairments rx_declared;
  try {
    tx_declared = Read_Model_Impairments(def, "", o.sets, 1.0 / o.bit_rate);
    if (receiver)
      rx_declared = Read_Model_Impairments(plan.rx_model.definition, "", o.rx_sets, 1.0 / o.bit_rate);
  } catch (const AmiDefinitionError& e) {
    throw SweepError(std::string("cannot use a model's .ami file: ") + e.what());
  }
  Add_Declared(tx_declared, eye);
  if (receiver) Add_Declared(rx_declared, eye);
  if (o.modulation_given) eye.levels = o.levels;  // the option over the models
  cmd.push_back("stat_eye ber_target=" + Number17(eye.ber_target) + " noise_rms=" + Number17(eye.noise_rms) +
                " rj_rms=" + Number17(eye.rj_rms) + " dj_pp=" + Number17(eye.dj_pp) +
                " dcd=" + Number17(eye.dcd) + " levels=" + std::to_string(eye.levels) +
                " aggressor_phase_any=" + std::to_string(eye.aggressor_phase_any) +
                " aggressor_skew_ui=" + Number17(eye.aggressor_skew_ui) +
                " jitter_model=" + (eye.jitter_model == JitterModel::edge ? "edge" : "phase") +
                " sj=" + Number17(eye.sj) + " sj_frequency=" + Number17(eye.sj_frequency) +
                " rx_rj_rms=" + Number17(eye.rx_rj_rms) + " rx_dj_pp=" + Number17(eye.rx_dj_pp) +
                " rx_dcd=" + Number17(eye.rx_dcd) + " rx_sj=" + Number17(eye.rx_sj));
  plan.context.time_domain = args.time_domain_bits > 0;
  if (plan.context.time_domain) {
    TimeDomainSpec& td = plan.context.time_domain_spec;
    td.prbs_order = o.prbs_order;
    td.bits = args.time_domain_bits;
    td.block_samples = o.block_samples;
    td.ignore_bits = o.ignore_bits.value_or(def.Ignore_Bits());
    td.excerpt_bits = 0;
    Apply_Jitter(o, td.impairments);
    Add_Declared(tx_declared, td.impairments);
    if (receiver) Add_Declared(rx_declared, td.impairments);
    td.levels = receiver ? 2 : eye.levels;  // the receiver's flow is NRZ
    if (o.random_bits) td.random_bits_seed = static_cast<std::uint64_t>(o.seed);
    cmd.push_back("time_domain bits=" + std::to_string(td.bits) + " prbs=" + std::to_string(td.prbs_order) +
                  " block=" + std::to_string(td.block_samples) +
                  " ignore_bits=" + std::to_string(td.ignore_bits) + " seed=" + std::to_string(o.seed) +
                  " per_decision=" + std::to_string(o.jitter_per_decision) +
                  " random_bits=" + std::to_string(o.random_bits));
  } else {
    cmd.push_back("time_domain off");
  }
  for (const SweepAxis& axis : plan.grid->axes()) plan.header += axis.name + ",";
  std::string metrics;
  for (const std::string& c : Metric_Columns(plan.context.time_domain, receiver))
    metrics += (metrics.empty() ? "" : ",") + c;
  plan.header += metrics;
  cmd.push_back("columns " + plan.header);
  if (mode == SweepMode::kOptimise && plan.header.find(FindMetric(args.metric)->column) == std::string::npos)
    throw SweepError("--metric " + args.metric + ": this build's sweeps have no column " +
                     FindMetric(args.metric)->column);
  plan.info.shard = args.shard;
  plan.info.points = plan.grid->size();

  // The folder: new, or holding this very sweep and shard to be resumed.
  plan.out_dir = o.out_dir;
  plan.csv_path = (fs::path(o.out_dir) / "sweep.csv").string();
  plan.info_path = (fs::path(o.out_dir) / "sweep.info").string();
  const bool has_info = fs::exists(plan.info_path);
  const bool has_csv = fs::exists(plan.csv_path);
  if (has_info) {
    const SweepInfo there = Read_Info(o.out_dir);
    if (there.Hash() != plan.info.Hash() || there.points != plan.info.points) {
      throw SweepError(o.out_dir + " holds a sweep of another command (differs in: " +
                       Differences(there, plan.info) + "); give a new folder with -o");
    }
    if (there.shard.index != args.shard.index || there.shard.count != args.shard.count) {
      throw SweepError(o.out_dir + " holds shard " + std::to_string(there.shard.index) + "/" +
                       std::to_string(there.shard.count) + " of this sweep, not " +
                       std::to_string(args.shard.index) + "/" + std::to_string(args.shard.count));
    }
  } else if (has_csv) {
    throw SweepError(plan.csv_path +
                     " was not written by a sweep (no sweep.info beside it); give a new folder with -o");
  }
  if (has_info && has_csv) {
    const SweepRows rows = Read_Rows(plan.csv_path);
    if (!rows.header.empty() && rows.header != plan.header)
      throw SweepError(plan.csv_path + ": its header is not this sweep's");
    const std::size_t want = args.shard.Size(plan.grid->size());
    if (rows.rows.size() > want)
      throw SweepError(plan.csv_path + " holds more rows than the shard's " + std::to_string(want) +
                       " points");
    // The rows kept must be the shard's first points, value for value.
    for (std::size_t j = 0; j < rows.rows.size(); ++j) {
      const std::vector<std::size_t> k = plan.grid->Coordinates(args.shard.Point(j));
      std::string values;
      for (std::size_t a = 0; a < k.size(); ++a) values += plan.grid->axes()[a].values[k[a]] + ",";
      if (rows.rows[j].compare(0, values.size(), values) != 0) {
        throw SweepError(plan.csv_path + ": row " + std::to_string(j + 2) + " is not the point " + values +
                         " of this sweep; give a new folder with -o");
      }
    }
    plan.kept = rows.rows.size();
    plan.kept_bytes = rows.header.empty() ? 0 : rows.complete_bytes;
  }
}

// The folder, sweep.info and sweep.csv ready for appending rows: a new file
// with its header, or the kept rows without an unfinished last line.
std::FILE* Open_Rows(const SweepPlan& plan) {
  std::error_code ec;
  fs::create_directories(plan.out_dir, ec);
  if (ec) throw RunError("cannot create " + plan.out_dir + ": " + ec.message());
  if (!fs::exists(plan.info_path)) Write_File_Atomically(plan.info_path, plan.info.Text());
  std::FILE* csv = nullptr;
  if (plan.kept_bytes > 0) {
    fs::resize_file(plan.csv_path, plan.kept_bytes, ec);
    if (ec) throw RunError("cannot resume " + plan.csv_path + ": " + ec.message());
    csv = std::fopen(plan.csv_path.c_str(), "ab");
  } else {
    csv = std::fopen(plan.csv_path.c_str(), "wb");
    if (csv != nullptr && (std::fputs((plan.header + "\n").c_str(), csv) < 0 || std::fflush(csv) != 0)) {
      std::fclose(csv);
      csv = nullptr;
    }
  }
  if (csv == nullptr) throw RunError("cannot write " + plan.csv_path);
  return csv;
}

// Runs the points of the plan not yet in sweep.csv, appending their rows.
// The files are opened at the first row, so a sweep whose first point fails
// (the model refuses it, too few bits for the time domain) writes nothing.
// Returns the wall time [s].
double Run_Plan(const SweepArgs& args, const SweepPlan& plan, std::FILE* err) {
  std::FILE* csv = nullptr;
  const SweepGrid& grid = *plan.grid;
  const Shard shard = args.shard;
  const std::size_t count = shard.Size(grid.size());
  const int threads = args.threads > 0 ? args.threads : Available_Cores();

  auto evaluate = [&](std::size_t j) {
    const std::vector<std::size_t> k = grid.Coordinates(shard.Point(j));
    std::vector<std::pair<std::string, std::string>> sets, rx_sets;
    std::size_t link = 0;
    std::string row;
    for (std::size_t a = 0; a < k.size(); ++a) {
      const SweepAxis& axis = grid.axes()[a];
      if (axis.channel) {
        link = k[a];
      } else if (axis.receiver) {
        rx_sets.emplace_back(axis.name.substr(sizeof kReceiverPrefix - 1), axis.values[k[a]]);
      } else {
        sets.emplace_back(axis.name, axis.values[k[a]]);
      }
      row += axis.values[k[a]] + ",";
    }
    const bool receiver = plan.context.rx_library != nullptr;
    return row +
           Metric_Text(Evaluate_Point(plan.context, sets, link, rx_sets), plan.context.time_domain,
                       receiver) +
           "\n";
  };
  auto write = [&](std::size_t, const std::string& row) {
    if (csv == nullptr) csv = Open_Rows(plan);
    if (std::fputs(row.c_str(), csv) < 0 || std::fflush(csv) != 0)
      throw RunError("cannot write " + plan.csv_path);
  };
  SweepProgress bar(err, args.base.progress);
  const auto started = std::chrono::steady_clock::now();
  try {
    Run_Points_In_Order(plan.kept, count, threads, evaluate, write,
                        [&](std::size_t done, std::size_t) { bar.Show(plan.kept + done, count); });
  } catch (...) {
    bar.Clear();
    if (csv != nullptr) std::fclose(csv);
    throw;
  }
  bar.Clear();
  if (csv == nullptr) csv = Open_Rows(plan);  // no point left to run: the files all the same
  if (std::fclose(csv) != 0) throw RunError("cannot write " + plan.csv_path);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

std::vector<std::string> SplitRow(const std::string& row) {
  std::vector<std::string> cells;
  std::size_t from = 0;
  for (std::size_t at; (at = row.find(',', from)) != std::string::npos; from = at + 1)
    cells.push_back(row.substr(from, at - from));
  cells.push_back(row.substr(from));
  return cells;
}

// Draws the heat map through the plotting script; returns the reason when it
// could not.
std::string Draw_Heat_Map(const std::vector<std::string>& script_args) {
  const char* env_script = std::getenv("AMISIM_PLOT_SCRIPT");
  const std::string script = env_script != nullptr ? env_script : AMISIM_PLOT_SCRIPT;
  if (!fs::exists(script)) return "no plotting script at " + script;
  // Debian's interpreter, the one python3-matplotlib installs into, unless
  // AMISIM_PYTHON names another.
  const char* env_python = std::getenv("AMISIM_PYTHON");
  const std::string python = env_python != nullptr            ? env_python
                             : fs::exists("/usr/bin/python3") ? "/usr/bin/python3"
                                                              : "python3";
  std::vector<std::string> words = {python, script, "heatmap"};
  words.insert(words.end(), script_args.begin(), script_args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
#if defined(_WIN32)
  const intptr_t code = _spawnvp(_P_WAIT, python.c_str(), argv.data());
  if (code < 0) return "cannot start " + python;
  if (code != 0) return "the plotting script failed (is python3-matplotlib installed?)";
  return "";
#else
  pid_t pid = 0;
  if (posix_spawnp(&pid, python.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
    return "cannot start " + python;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return "lost the plotting script";
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "the plotting script failed (is python3-matplotlib installed?)";
  return "";
#endif
}

void Report_Optimum(const SweepArgs& args, const SweepPlan& plan, std::FILE* out, std::FILE* err,
                    std::vector<std::string>& files) {
  const MetricName& metric = *FindMetric(args.metric);
  const SweepRows rows = Read_Rows(plan.csv_path);
  const std::vector<std::string> header = SplitRow(rows.header);
  std::size_t column = header.size();
  for (std::size_t c = 0; c < header.size(); ++c) {
    if (header[c] == metric.column) column = c;
  }
  if (column == header.size()) throw RunError(std::string("sweep.csv has no column ") + metric.column);
  // Best and runner-up; a tie goes to the point first in grid order.
  std::size_t best = rows.rows.size(), second = rows.rows.size();
  std::vector<double> value(rows.rows.size());
  for (std::size_t r = 0; r < rows.rows.size(); ++r) {
    value[r] = std::strtod(SplitRow(rows.rows[r])[column].c_str(), nullptr);
    if (std::isnan(value[r])) continue;
    if (best == rows.rows.size() || value[r] > value[best]) {
      second = best;
      best = r;
    } else if (second == rows.rows.size() || value[r] > value[second]) {
      second = r;
    }
  }
  if (best == rows.rows.size()) throw RunError("no point has a value of " + std::string(metric.column));
  const std::size_t axes = plan.grid->axes().size();
  auto point_text = [&](std::size_t r) {
    const std::vector<std::string> cells = SplitRow(rows.rows[r]);
    std::string s;
    for (std::size_t a = 0; a < axes; ++a) s += (s.empty() ? "" : " ") + header[a] + "=" + cells[a];
    return s;
  };
  std::fprintf(out, "best         %s: %s %.6f %s\n", point_text(best).c_str(), args.metric.c_str(),
               value[best], metric.unit);
  if (second < rows.rows.size()) {
    std::fprintf(out, "runner-up    %s: %s %.6f %s (margin %.6f %s)\n", point_text(second).c_str(),
                 args.metric.c_str(), value[second], metric.unit, value[best] - value[second], metric.unit);
  } else {
    std::fprintf(out, "runner-up    none (one point)\n");
  }
  const std::vector<std::string> cells = SplitRow(rows.rows[best]);
  std::string at_best;
  for (std::size_t c = axes; c < header.size(); ++c)
    at_best += (at_best.empty() ? "" : ", ") + header[c] + " " + cells[c];
  std::fprintf(out, "at best      %s\n", at_best.c_str());

  const std::string png = (fs::path(plan.out_dir) / ("optimise_" + args.metric + ".png")).string();
  const std::string why = Draw_Heat_Map({plan.csv_path, header[plan.pre_axis], header[plan.post_axis],
                                         metric.column, cells[plan.pre_axis], cells[plan.post_axis], png});
  if (why.empty()) {
    files.push_back(png);
  } else {
    std::fprintf(err, "amisim: heat map not drawn: %s\n", why.c_str());
  }
}

}  // namespace

SweepArgs Parse_Sweep_Command_Line(SweepMode mode, int argc, const char* const* argv) {
  SweepArgs a;
  const char* command = mode == SweepMode::kSweep ? "sweep" : "optimise";
  std::vector<std::string> rest = {std::string("amisim ") + command};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool has_value = false;
    if (arg.rfind("--", 0) == 0) {
      if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg.resize(eq);
        has_value = true;
      }
    }
    auto next = [&]() -> std::string {
      if (has_value) return value;
      if (i + 1 >= argc) throw UsageError(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--vary") {
      a.vary.push_back(next());
    } else if (arg == "--vary-channel") {
      if (has_value) a.channels.push_back(value);
      while (i + 1 < argc && argv[i + 1][0] != '-' && !ModelFile(argv[i + 1]))
        a.channels.emplace_back(argv[++i]);
      if (a.channels.empty()) throw UsageError("--vary-channel needs one or more impulse files");
    } else if (arg == "--threads") {
      a.threads = static_cast<int>(ToLong(arg, next(), 1, 4096));
    } else if (arg == "--shard" && mode == SweepMode::kSweep) {
      try {
        a.shard = Parse_Shard(next());
      } catch (const SweepError& e) {
        throw UsageError(e.what());
      }
    } else if (arg == "--time-domain") {
      a.time_domain_bits = ToLong(arg, next(), 1, 1000000000L);
    } else if (arg == "--metric" && mode == SweepMode::kOptimise) {
      a.metric = next();
      if (FindMetric(a.metric) == nullptr)
        throw UsageError("--metric must be one of com eye-height-ber eye-width-ber peak-distortion, not " +
                         a.metric);
    } else if (arg == "--pre" && mode == SweepMode::kOptimise) {
      a.pre_name = next();
    } else if (arg == "--post" && mode == SweepMode::kOptimise) {
      a.post_name = next();
    } else if (arg == "--bits" || arg == "--no-time-domain" || arg == "--excerpt-bits") {
      throw UsageError(arg + " is not an option of amisim " + command +
                       ": points run the statistical flow; --time-domain BITS adds a time-domain run");
    } else {
      rest.push_back(argv[i]);
    }
  }
  // A Touchstone channel axis stands for --channel in the single run's
  // checks (--fext, --next and --thru-ports need one).
  bool touchstone_axis = false;
  if (!a.channels.empty()) {
    for (const std::string& r : rest) {
      if (r == "--channel" || r.rfind("--channel=", 0) == 0 || r == "--impulse" ||
          r.rfind("--impulse=", 0) == 0)
        throw UsageError("--vary-channel with --impulse or --channel: give the channels one way");
    }
    std::size_t touchstone = 0;
    for (const std::string& file : a.channels) touchstone += Touchstone_Name(file) ? 1 : 0;
    touchstone_axis = touchstone > 0;
    if (touchstone_axis) {
      rest.push_back("--channel");
      rest.push_back(a.channels[0]);
    }
    if (touchstone_axis && touchstone != a.channels.size())
      throw UsageError("--vary-channel: Touchstone and impulse files in one axis");
  }
  std::vector<const char*> pass;
  for (const std::string& r : rest) pass.push_back(r.c_str());
  a.base = Parse_Command_Line(static_cast<int>(pass.size()), pass.data());
  if (touchstone_axis) a.base.channel_files.clear();
  a.base.time_domain = a.time_domain_bits > 0;
  if (a.time_domain_bits > 0) a.base.bits = a.time_domain_bits;
  return a;
}

int Sweep_Main(SweepMode mode, int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  SweepArgs args;
  try {
    args = Parse_Sweep_Command_Line(mode, argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(err, "amisim: %s\n", e.what());
    return 2;
  }
  if (args.base.help) {
    std::fputs(mode == SweepMode::kSweep ? Sweep_Help_Text() : Optimise_Help_Text(), out);
    return 0;
  }
  // As a single run: status 1 only when the model itself fails, 2 for every
  // fault of the input (files, values, grid, shard, folder), one line each.
  auto refuse = [&](const char* reason, int status) {
    std::fflush(out);
    std::fprintf(err, "amisim: %s\n", Escaped(reason, 4096).c_str());
    return status;
  };
  SweepPlan plan;
  try {
    Plan_Sweep(mode, args, plan);
  } catch (const AmiModelFailure& e) {
    return refuse(e.what(), 1);
  } catch (const std::bad_alloc&) {
    return refuse("out of memory", 2);
  } catch (const std::exception& e) {
    return refuse(e.what(), 2);
  }
  try {
    const std::size_t count = args.shard.Size(plan.grid->size());
    const double seconds = Run_Plan(args, plan, err);
    const int threads = args.threads > 0 ? args.threads : Available_Cores();
    std::string shape;
    for (const SweepAxis& axis : plan.grid->axes())
      shape += (shape.empty() ? "" : " x ") + axis.name + " (" + std::to_string(axis.values.size()) + ")";
    std::fprintf(out, "%-12s %zu points: %s\n", mode == SweepMode::kSweep ? "sweep" : "optimise",
                 plan.grid->size(), shape.c_str());
    std::fprintf(out, "channel      %s\n", plan.link_description.c_str());
    if (args.shard.count > 1)
      std::fprintf(out, "shard        %zu/%zu: %zu points\n", args.shard.index, args.shard.count, count);
    const std::size_t ran = count - plan.kept;
    std::fprintf(out, "run          %zu points on %d threads in %.3f s (%.1f points/s)", ran, threads,
                 seconds, seconds > 0.0 ? static_cast<double>(ran) / seconds : 0.0);
    if (plan.kept > 0) std::fprintf(out, "; %zu kept from an earlier run", plan.kept);
    std::fputs("\n", out);
    std::vector<std::string> files = {plan.csv_path, plan.info_path};
    if (mode == SweepMode::kOptimise) Report_Optimum(args, plan, out, err, files);
    std::string list;
    for (const std::string& f : files) list += (list.empty() ? "" : " ") + f;
    std::fprintf(out, "files        %s\n", list.c_str());
  } catch (const AmiModelFailure& e) {
    return refuse(e.what(), 1);
  } catch (const std::bad_alloc&) {
    return refuse("out of memory", 2);
  } catch (const std::exception& e) {
    return refuse(e.what(), 2);
  }
  return 0;
}

int Sweep_Merge_Main(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  std::string out_dir;
  std::vector<std::string> dirs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(Sweep_Merge_Help_Text(), out);
      return 0;
    }
    if (arg == "-o" || arg == "--out") {
      if (i + 1 >= argc) {
        std::fprintf(err, "amisim: %s needs a value\n", arg.c_str());
        return 2;
      }
      out_dir = argv[++i];
    } else if (arg.rfind("--out=", 0) == 0) {
      out_dir = arg.substr(6);
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(err, "amisim: unknown option %s (see amisim sweep-merge --help)\n", arg.c_str());
      return 2;
    } else {
      dirs.push_back(arg);
    }
  }
  if (out_dir.empty()) {
    std::fprintf(err, "amisim: sweep-merge needs -o OUT\n");
    return 2;
  }
  try {
    Merge_Shards(dirs, out_dir);
  } catch (const std::exception& e) {
    std::fprintf(err, "amisim: %s\n", Escaped(e.what(), 4096).c_str());
    return 2;
  }
  std::fprintf(out, "merged       %zu shards into %s\n", dirs.size(),
               (fs::path(out_dir) / "sweep.csv").string().c_str());
  return 0;
}

const char* Sweep_Help_Text() {
  return R"(NAME
       amisim sweep - run a model over a grid of settings and channels

SYNOPSIS
       amisim sweep [OPTION]... --vary NAME=LO:HI[:STEP] ... MODEL.ibs
       amisim sweep [OPTION]... --vary NAME=v1,v2,... LIBRARY.so MODEL.ami

DESCRIPTION
       Runs every point of the grid of the --vary values (and --vary-channel
       files), each a statistical-flow run of the model as amisim runs it,
       and writes one row per point to DIR/sweep.csv in grid order: the
       varied values, main cursor, ISI, peak-distortion eye height and width,
       the statistical eye's height and width at the target BER and its
       COM-style margin, and (with --time-domain) the measured eye. The first --vary varies
       slowest, the last fastest; the channels slowest of all.

       Points run on all cores; the file is the same whatever the thread
       count. Rows are written and flushed as soon as they and all before
       them are done: a stopped sweep keeps them, and the same command on the
       same folder runs only the rest. A folder of another command is refused.

OPTIONS
       All options of a single amisim run (model, --set, link, the
       statistical eye's --ber, noise, jitter and modulation, -o), and:
       --vary NAME=LO:HI[:STEP]
       --vary NAME=v1,v2,...
                          vary a Model_Specific In parameter; repeatable.
                          Integer ranges step by 1 unless STEP is given; every
                          value is checked against the .ami Range or List.
       --vary-channel FILE...
                          vary the channel over these files: Touchstone
                          (.sNp, each in place of the --channel cascade; the
                          --fext and --next paths stay) or impulse files. The
                          list ends at the next option or the model's file.
                          Aggressor transmitters (--fext, --next) run at each
                          point's settings with --aggressor-set on top.
       --rx MODEL.ibs, --rx LIBRARY.so MODEL.ami, --rx-model NAME,
       --rx-set NAME=VALUE
                          a receiver after the channel, loaded once: each
                          point runs the transmitter's AMI_Init, then a
                          receiver instance's AMI_Init on the returned
                          impulse response (the crosstalk paths as its
                          aggressor columns), and every metric is of the
                          receiver's output; --time-domain runs its
                          AMI_GetWave, folds the eye on its clock and adds
                          the columns bits_td (decisions compared with the
                          bits sent) and errors_td
       --vary rx:NAME=LO:HI[:STEP]
       --vary rx:NAME=v1,v2,...
                          vary a receiver parameter (In or InOut of the
                          receiver's .ami, checked against its Range or
                          List); its column is rx:NAME
       --threads N        threads (default: every core)
       --shard I/N        run only the points p with p mod N = I (I from 0)
                          into DIR; amisim sweep-merge joins the shards
       --time-domain BITS add a time-domain run of BITS bits per point

EXIT STATUS
       0 on success; 1 when the model itself fails; 2 for a bad command
       line, file, value, grid, shard or output folder (nothing is written).

EXAMPLES
       amisim sweep --vary TXPRECURSOR=0:15 --vary TXPOSTCURSOR=0:24 \
              -o out/grid build/corvane_q4_vtr_ami_tx.ibs
       parallel amisim sweep --vary TXPOSTCURSOR=0:24 --shard {}/4 -o out/s{} \
              build/corvane_q4_vtr_ami_tx.ibs ::: 0 1 2 3
       amisim sweep-merge -o out/grid out/s0 out/s1 out/s2 out/s3
       amisim sweep --rx build/corvane_ami_rx.ibs --vary rx:CTLE_GAIN_DB=0:16:2 \
              --vary TXPOSTCURSOR=0:24:4 -o out/link build/corvane_q4_vtr_ami_tx.ibs
)";
}

const char* Optimise_Help_Text() {
  return R"(NAME
       amisim optimise - the transmitter settings that open the eye best

SYNOPSIS
       amisim optimise [OPTION]... [--metric METRIC] MODEL.ibs

DESCRIPTION
       Runs every pre- and post-cursor setting the .ami file declares (and
       the --vary axes, for example the swing) as amisim sweep does, prints
       the point with the largest metric and the runner-up with its margin,
       and writes DIR/sweep.csv and a heat map of the metric over pre- and
       post-cursor with the best point marked (DIR/optimise_METRIC.png; with
       more axes, each cell shows the best over them).

OPTIONS
       The options of amisim sweep but --shard, and:
       --metric METRIC    com (default), eye-height-ber, eye-width-ber or
                          peak-distortion (eye height)
       --pre NAME         the pre-cursor parameter (default: the In parameter
                          whose name holds PRECURSOR)
       --post NAME        the post-cursor parameter (default: POSTCURSOR)
       --vary NAME=...    restrict the pre- or post-cursor values, or add axes
       --vary rx:NAME=... with --rx: co-optimise a receiver setting with them

EXIT STATUS
       As amisim sweep.

EXAMPLES
       amisim optimise --loss-db 25 -o out/opt build/corvane_q4_vtr_ami_tx.ibs
       amisim optimise --vary TXDIFFCTRL=8:15 --metric peak-distortion \
              -o out/opt build/corvane_q4_vtr_ami_tx.ibs
       amisim optimise --rx build/corvane_ami_rx.ibs --vary rx:CTLE_GAIN_DB=0:16:2 \
              -o out/opt build/corvane_q4_vtr_ami_tx.ibs
)";
}

const char* Sweep_Merge_Help_Text() {
  return R"(NAME
       amisim sweep-merge - join the shards of a sweep

SYNOPSIS
       amisim sweep-merge -o OUT DIR...

DESCRIPTION
       Joins the sweep.csv files of the shards' folders (one per shard of
       amisim sweep --shard I/N, in any order) into OUT/sweep.csv in grid
       order, the same file a whole run writes. Shards of different commands
       or shard counts, a missing or unfinished shard, and an OUT holding
       another sweep are refused with exit status 2, before anything is
       written.
)";
}

}  // namespace corvane::amisim
