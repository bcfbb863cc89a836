// The parameters of the Channel Operating Margin: the reference package,
// transmitter, receiver, noise and jitter of one PHY, in SI units inside the
// program ([Hz], [F], [H], [s], [V], [ohm]; package lengths [mm]).
//
// Text form (a configuration file, and the built-in sets): one "name = value"
// a line, "#" or "%" starts a comment, blank lines ignored. Names are matched
// without case, spaces or underscores ("z_p (TX)" = "zp(tx)"). Values:
//   3.5                    a number
//   [1 2 3] or [1, 2, 3]   a list
//   [-12:1:0]              a range start:step:stop (stop included)
//   [12 30; 1.8 1.8]       rows separated by ";"
// Units as the tables print them: f_b [GBd]; f_min, Delta_f, f_z, f_p1, f_p2,
// f_LF [GHz]; f_r [f_b]; C_d, C_b, C_p [nF]; L_s [nH]; z_p [mm]; T_r [ns];
// tau [ns/mm]; A_DD, sigma_RJ [UI]; eta_0 [V^2/GHz]; g_DC, g_DC2, SNR_TX
// [dB]; R_0, R_d, Z_c [ohm]; A_v, A_fe, A_ne [V]. The receiver FFE:
// ffe_pre_tap_len, ffe_post_tap_len (tap counts), ffe_pre_tap1_max,
// ffe_post_tap1_max, ffe_tapn_max (limits of |f| with f(0) = 1).
//
// Shapes: C_d and L_s give the die's ladder (shunt C_d(i), then series
// L_s(i), i = 1..n) as one row for both sides or two rows (TX; RX); C_b,
// C_p and R_d one value or [TX RX]. z_p (TX|NEXT|FEXT|RX): one row per
// package line segment (Z_c gives each segment's impedance), one column per
// package case (the COM is the smallest over the cases). The transmitter
// taps c(-4) .. c(3) other than c(0) are ranges; c(0) is the smallest main
// tap allowed.
//
// A text that names a parameter twice, asks for a search beyond the bounds
// below, a name no COM parameter has, a value
// that does not parse or lies outside the parameter's range, or that lacks a
// required parameter, is refused with ConfigError "<name> line <n>: <fault>".
#ifndef CORVANE_HOST_COM_COM_CONFIG_H
#define CORVANE_HOST_COM_COM_CONFIG_H

#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace corvane::amisim::com {

// Bounds of the search a configuration may ask for: values in one list or
// range, transmitter settings (the product of the taps' ranges), CTLE
// settings times package cases.
inline constexpr std::size_t kMaxListValues = 1000;
inline constexpr double kMaxTxSettings = 1e7;
inline constexpr double kMaxCtleSettings = 1e4;

class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The die, the bump and the pad of one side.
struct DieModel {
  std::vector<double> c_d;  // [F], shunt, die side first
  std::vector<double> l_s;  // [H], series after each c_d (empty: none)
  double c_b = 0.0;         // [F], shunt after the ladder
  double c_p = 0.0;         // [F], shunt at the board
  double r_d = 50.0;        // [ohm], the termination in parallel with the die
};

// The loss model of a line: gamma(f) = gamma0 + a1 sqrt(f) + a2 f + j 2 pi f tau
// [1/mm] with f in GHz.
struct LineModel {
  double gamma0 = 0.0;    // [1/mm]
  double a1 = 1.734e-3;   // [sqrt(ns)/mm]
  double a2 = 1.455e-4;   // [ns/mm]
  double tau = 6.141e-3;  // [ns/mm]
};

// A transmitter tap's allowed values: start, start + step, .. stop.
struct TapRange {
  int index = 0;  // the tap's position (-4 .. 3, never 0)
  std::vector<double> values;
};

struct ComConfig {
  std::string name;
  double f_b = 0.0;         // [Bd]
  double f_min = 0.0;       // [Hz]
  double delta_f = 0.0;     // [Hz]
  int levels = 2;           // L
  int samples_per_ui = 32;  // M
  DieModel tx, rx;
  // Package line segments: z[segment][case] [mm] per path, and each
  // segment's impedance z_c[segment] [ohm].
  std::vector<std::vector<double>> z_p_tx, z_p_next, z_p_fext, z_p_rx;
  std::vector<double> z_c;
  LineModel package_line;
  // Host board lines (cable assemblies): lengths [mm] per path, 0 for none.
  double z_bp_tx = 0.0, z_bp_next = 0.0, z_bp_fext = 0.0, z_bp_rx = 0.0;
  double z_c_board = 100.0;  // [ohm]
  LineModel board_line;
  double r_0 = 50.0;                         // [ohm]
  double a_v = 0.0, a_fe = 0.0, a_ne = 0.0;  // [V]
  double f_r = 0.75;                         // [f_b]
  double t_r = 0.0;                          // [s], 0: no rise-time filter
  double c0_min = 0.0;
  std::vector<TapRange> taps;                // every tap but c(0), by index
  std::vector<double> g_dc;                  // [dB]
  double f_z = 0.0, f_p1 = 0.0, f_p2 = 0.0;  // [Hz]
  std::vector<double> g_dc2;                 // [dB]; {0} without a second stage
  double f_lf = 0.0;                         // [Hz], 0: no second stage
  int n_b = 0;
  std::vector<double> b_max;  // n_b limits
  // Receiver FFE after the CTLE: taps f(-pre) .. f(post) at T, f(0) = 1,
  // |f(-1)| <= pre1_max, |f(1)| <= post1_max, every other |f| <= tap_max;
  // none when both counts are 0.
  int rx_ffe_pre = 0, rx_ffe_post = 0;
  double rx_ffe_pre1_max = 1.0, rx_ffe_post1_max = 1.0, rx_ffe_tap_max = 1.0;
  double der_0 = 1e-12;
  double a_dd = 0.0;      // [UI]
  double sigma_rj = 0.0;  // [UI]
  double snr_tx = 0.0;    // [dB]
  double eta_0 = 0.0;     // [V^2/Hz]
  double r_lm = 1.0;
  double threshold = 3.0;  // [dB], the pass line
  // The package cases to evaluate: the number of columns of z_p.
  std::size_t package_cases() const;
};

// Name-value pairs as read from a text or a spreadsheet: each value with the
// line (or row) it came from.
struct ConfigEntry {
  std::string name;   // as written
  std::string value;  // as written
  int line = 0;
};

// The parameters from entries. source names the file in messages.
// unknown_allowed: names that are no COM parameter are skipped and listed
// in *skipped (the committee's spreadsheets carry other programs' settings);
// otherwise they are refused. Throws ConfigError.
ComConfig Config_From_Entries(const std::vector<ConfigEntry>& entries, const std::string& source,
                              bool unknown_allowed = false, std::vector<std::string>* skipped = nullptr);

// Whether name (any case, spaces or underscores) is a COM parameter.
bool Is_Com_Parameter(const std::string& name);

// The entries of a "name = value" text. Throws ConfigError for a line that
// is neither blank, a comment nor "name = value".
std::vector<ConfigEntry> Entries_From_Text(const std::string& text, const std::string& source);

// Reads a configuration file: a spreadsheet (.xls) or a text. Throws
// ConfigError.
ComConfig Read_Config_File(const std::string& path, std::vector<std::string>* skipped = nullptr);

// A built-in set by name (case ignored), or a file; throws ConfigError.
ComConfig Load_Config(const std::string& name_or_path, std::vector<std::string>* skipped = nullptr);

// The text of the configuration in the text form above (every parameter),
// which Config_From_Entries reads back to the same values.
std::string Config_Text(const ComConfig& c);

}  // namespace corvane::amisim::com

#endif  // CORVANE_HOST_COM_COM_CONFIG_H
