// Checks that the model's two flows agree, and that its time-domain flow
// behaves as a stream (standard link: 10 Gb/s, 32 samples per bit, a 15 dB
// line of 64 UI; a Tx gets the NRZ of +-0.5, an Rx the NRZ after the line):
//   flows_agree  for a linear model (halving the input halves the output
//                after Ignore_Bits, within 1e-6 of the peak), the pulse
//                response of the statistical flow, p[k] = sum_{j<spb} h'[k-j]
//                dt from AMI_Init's returned impulse response h', and the one
//                measured through AMI_GetWave, the difference of the link's
//                responses to a unit step and to no step (both after
//                Ignore_Bits + 80 bits of rest) minus itself one bit later,
//                agree over the row_size samples AMI_Init returns to within
//                kFlowTolerance of the pulse's peak, once the statistical one
//                is shifted by the offset (at most kFlowMaxOffset samples
//                either way, linear interpolation) that fits best; the report
//                names the offset, and both pulses go to flows_agree.csv
//                (time_ps, statistical_mV, getwave_mV) in the report's folder.
//                A model that is not linear is skipped (its flows need not
//                agree).
//   block_cuts   AMI_GetWave's output and clock times for 1,000 bits are the
//                same whether the waveform comes whole or in blocks of 1,000,
//                7 or 1 samples (within 1e-9 of the peak, clocks within 1e-9
//                of a bit)
//   ignore_bits  the start-up transient, measured, must end within
//                Ignore_Bits. With the periodic PRBS7 input (period P = 127
//                bits) a time-invariant model's output y settles into that
//                period: |y[n] - y[n + P]| <= kTransientLevel x peak from
//                some bit on. Its transient then ends after the last bit where
//                y differs by more than that level from the output of an
//                instance whose AMI_Init got an all-zero channel (left at
//                rest), or, when that difference never ends (the model sets
//                itself up from the channel) or the zeros are refused, where
//                y settles into the period. Measured at the defaults and every
//                setting settings_in_range tries (those where the model adapts
//                are left out). A model whose output never settles into the
//                period adapts all along: its transient is its clock
//                recovery's lock (Clock_Lock_Bits), at the defaults; without
//                clock times the check is skipped.
#ifndef CORVANE_TOOLS_AMISIM_CHECK_FLOWS_H
#define CORVANE_TOOLS_AMISIM_CHECK_FLOWS_H

#include <vector>

#include "host/check/check_runner.h"

namespace corvane::amisim {

inline constexpr double kFlowTolerance = 1e-3;
inline constexpr double kLinearTolerance = 1e-6;
inline constexpr double kTransientLevel = 1e-6;
inline constexpr double kLockTolerance = 0.1;  // [UI]
inline constexpr double kFlowMaxOffset = 1.0;  // [samples]
inline constexpr int kFlowOffsetSteps = 32;    // offsets tried on each side

struct Flow_Match {
  double offset = 0.0;      // [samples]: statistical[k + offset] is compared with measured[k]
  double difference = 0.0;  // largest |measured - shifted statistical| at that offset
  double unaligned = 0.0;   // the same at offset 0
};
// The best offset, in steps of kFlowMaxOffset / kFlowOffsetSteps samples,
// over the first count samples.
Flow_Match Match_Pulses(const std::vector<double>& measured, const std::vector<double>& statistical,
                        std::size_t count);

std::vector<CheckSpec> Flow_Checks();

// Bits of start-up transient in a model output y (spb samples per bit) driven
// by an input of period period_bits bits: one past the last bit in which y
// differs from itself a period later by more than level x peak|y|; -1 when
// y is too short to show the end (the last such bit lies in the last period
// compared).
long Transient_Bits(const std::vector<double>& y, int spb, long period_bits, double level);

// Bits until a clock recovery locks: one past the bit of the last clock time
// whose phase within the bit, clock mod bit_time, lies more than
// tolerance_ui from the circular mean phase of the last 127 clocks; 0 when
// none does, -1 when the last such clock is among those 127 or there are
// fewer than 254 clocks.
long Clock_Lock_Bits(const std::vector<double>& clocks, double bit_time, double tolerance_ui);

}  // namespace corvane::amisim

#endif  // CORVANE_TOOLS_AMISIM_CHECK_FLOWS_H
