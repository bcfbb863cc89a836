#include "host/sweep/sweep_point.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "host/link/receiver_run.h"

namespace corvane::amisim {

namespace {

// The receiver's part of a point: its flow on sim's link, the metrics of its
// output into m.
void Evaluate_Receiver(const SweepContext& context,
                       const std::vector<std::pair<std::string, std::string>>& sets, LinkSimulation& sim,
                       PointMetrics& m) {
  std::vector<std::pair<std::string, std::string>> all = context.rx_base_sets;
  all.insert(all.end(), sets.begin(), sets.end());
  const std::string params_in = Build_Parameters_In(*context.rx_definition, all);
  const std::unique_ptr<ReceiverFlow> flow =
      Make_Receiver_Flow(*context.rx_library, *context.rx_definition, params_in, sim);
  const double dt = sim.sample_interval();
  const PulseMetrics& pulse = flow->statistical().metrics;
  m.main_cursor = pulse.main_cursor;
  m.isi = pulse.pre_isi + pulse.post_isi;
  m.eye_height_pd = pulse.eye_height;
  m.eye_width_pd = pulse.eye_width * dt;
  const StatEyeResult eye = Receiver_Stat_Eye(*flow, context.stat_eye, sim);
  m.eye_height_ber = eye.eye_height_ber;
  m.eye_width_ber = eye.eye_width_ber;
  m.com_db = eye.com_db;
  if (!context.time_domain) return;
  TimeDomainSpec spec = context.time_domain_spec;
  std::vector<std::uint8_t> bits;
  const double start = Attach_Receiver_Flow(*flow, context.rx_definition->Ignore_Bits(),
                                            context.block_samples, spec, sim, bits);
  const double stream = static_cast<double>(spec.bits) * sim.setup().bit_time;
  if (start + 2.0 * sim.setup().bit_time >= stream) {
    throw std::runtime_error("no bit reached the receiver's count: --time-domain " +
                             std::to_string(spec.bits) + " is not more than the " +
                             std::to_string(static_cast<long>(start / sim.setup().bit_time) + 2) +
                             " bits that both models' Ignore_Bits and the channel's memory take");
  }
  sim.Run_Time_Domain(spec);
  ReceiverTimeDomain td;
  try {
    td = flow->Finish();
  } catch (const AmiModelFailure& e) {
    throw AmiModelFailure(std::string("receiver: ") + e.what());
  }
  m.eye_height_td = td.eye_height;
  m.eye_width_td = td.eye_width * dt;
  m.bits_td = td.compared;
  m.errors_td = td.errors;
}

}  // namespace

PointMetrics Evaluate_Point(const SweepContext& context,
                            const std::vector<std::pair<std::string, std::string>>& sets, std::size_t link,
                            const std::vector<std::pair<std::string, std::string>>& rx_sets) {
  std::vector<std::pair<std::string, std::string>> all = context.base_sets;
  all.insert(all.end(), sets.begin(), sets.end());
  const std::string params_in = Build_Parameters_In(*context.definition, all);
  LinkSetup setup = context.links.at(link);
  if (!setup.aggressors.empty()) {
    all.insert(all.end(), context.aggressor_sets.begin(), context.aggressor_sets.end());
    setup.aggressor_params_in = Build_Parameters_In(*context.definition, all);
  }
  LinkSimulation sim(*context.library, *context.definition, params_in, std::move(setup));
  const double dt = sim.sample_interval();
  const PulseMetrics& pulse = sim.statistical().link;

  PointMetrics m;
  if (context.rx_library != nullptr) {
    Evaluate_Receiver(context, rx_sets, sim, m);
    return m;
  }
  m.main_cursor = pulse.main_cursor;
  m.isi = pulse.pre_isi + pulse.post_isi;
  m.eye_height_pd = pulse.eye_height;
  m.eye_width_pd = pulse.eye_width * dt;
  std::vector<std::vector<double>> aggressor_pulses;
  for (const CrosstalkResult& x : sim.statistical().crosstalk) aggressor_pulses.push_back(x.link_pulse);
  const StatEyeResult eye =
      Analyse_Statistical_Eye(sim.statistical().link_pulse, aggressor_pulses, sim.setup().samples_per_bit,
                              sim.setup().bit_time, context.stat_eye);
  m.eye_height_ber = eye.eye_height_ber;
  m.eye_width_ber = eye.eye_width_ber;
  m.com_db = eye.com_db;
  if (context.time_domain) {
    const TimeDomainResult td = sim.Run_Time_Domain(context.time_domain_spec);
    if (td.eye.bits == 0) {
      throw std::runtime_error("no bit reached the eye: --time-domain " +
                               std::to_string(context.time_domain_spec.bits) + " is not more than the " +
                               std::to_string(td.first_bit + 2) +
                               " bits that Ignore_Bits and the channel's memory take");
    }
    m.eye_height_td = td.eye.height;
    m.eye_width_td = td.eye.width * dt;
  }
  return m;
}

std::vector<std::string> Metric_Columns(bool time_domain, bool receiver) {
  std::vector<std::string> c = {
      "main_cursor_mV",   "isi_mV", "eye_height_pd_mV", "eye_width_pd_ps", "eye_height_ber_mV",
      "eye_width_ber_ps", "com_dB"};
  if (time_domain) {
    c.push_back("eye_height_td_mV");
    c.push_back("eye_width_td_ps");
    if (receiver) {
      c.push_back("bits_td");
      c.push_back("errors_td");
    }
  }
  return c;
}

std::string Metric_Text(const PointMetrics& m, bool time_domain, bool receiver) {
  std::vector<double> values = {m.main_cursor * 1e3,
                                m.isi * 1e3,
                                m.eye_height_pd * 1e3,
                                m.eye_width_pd * 1e12,
                                m.eye_height_ber * 1e3,
                                m.eye_width_ber * 1e12,
                                m.com_db};
  if (time_domain) {
    values.push_back(m.eye_height_td * 1e3);
    values.push_back(m.eye_width_td * 1e12);
  }
  std::string text;
  for (const double v : values) {
    char cell[400];  // %.6f of any double up to 1e300 and more
    std::snprintf(cell, sizeof cell, "%.6f", v);
    if (!text.empty()) text += ',';
    text += cell;
  }
  if (time_domain && receiver) {
    for (const long count : {m.bits_td, m.errors_td}) {
      char cell[32];
      std::snprintf(cell, sizeof cell, ",%ld", count);
      text += cell;
    }
  }
  return text;
}

}  // namespace corvane::amisim
