#include "host/check/check_runner.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>

namespace corvane::amisim {

namespace {

constexpr std::size_t kKeptOutput = 4096;  // bytes of the child's output kept
constexpr int kLastLines = 3;              // lines of it quoted in a reason

void Write_All(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Marks the checker's own step lines in the child's output, so that what a
// model prints itself can be told from them.
constexpr char kStepMark = '\x1e';

// Lines a sanitizer's runtime writes (its reports), not the model.
bool Is_Runtime_Line(const std::string& line) {
  return line.rfind("SUMMARY: ", 0) == 0 || line.rfind("==", 0) == 0 || line.rfind("    #", 0) == 0;
}

// The last kLastLines non-empty lines of text, joined by " | ", after the
// last sanitizer SUMMARY line before them; a run of lines the model printed
// itself (not a step of the check's) is introduced by "the model printed: ".
std::string Last_Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::string out;
  const std::size_t from = lines.size() > kLastLines ? lines.size() - kLastLines : 0;
  // A sanitizer's one-line summary says more than the stack frames after it.
  for (std::size_t i = 0; i < from; ++i) {
    if (lines[i].rfind("SUMMARY: ", 0) == 0) out = lines[i] + " | ...";
  }
  bool in_model = false;
  for (std::size_t i = from; i < lines.size(); ++i) {
    std::string line = lines[i];
    const bool step = !line.empty() && line[0] == kStepMark;
    if (step) line.erase(0, 1);
    const bool model = !step && !Is_Runtime_Line(line);
    if (model && !in_model) line = "the model printed: " + line;
    in_model = model;
    out.append(out.empty() ? "" : " | ") += line;
  }
  return out;
}

[[noreturn]] void Child(const std::function<CheckOutcome()>& body, int out_fd, int result_fd) {
  setpgid(0, 0);
  dup2(out_fd, STDOUT_FILENO);
  dup2(out_fd, STDERR_FILENO);
  close(out_fd);
  CheckOutcome o;
  try {
    o = body();
  } catch (const std::exception& e) {
    o = Fail(std::string("the check stopped: ") + e.what());
  } catch (...) {
    o = Fail("the check stopped on an unknown exception");
  }
  std::fflush(stdout);
  const char code = o.verdict == Verdict::kPass   ? 'P'
                    : o.verdict == Verdict::kSkip ? 'S'
                    : o.verdict == Verdict::kWarn ? 'W'
                                                  : 'F';
  Write_All(result_fd, std::string(1, code) + o.reason);
  // No exit handlers or destructors: they belong to the parent's state, and
  // a model's may hang or crash.
  _exit(0);
}

}  // namespace

const char* Verdict_Name(Verdict v) {
  switch (v) {
    case Verdict::kPass:
      return "PASS";
    case Verdict::kFail:
      return "FAIL";
    case Verdict::kSkip:
      return "SKIP";
    case Verdict::kWarn:
      return "WARN";
  }
  return "?";
}

void Check_Step(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::putchar(kStepMark);
  std::vprintf(format, args);
  va_end(args);
  std::putchar('\n');
  std::fflush(stdout);
}

CheckOutcome Run_In_Child(const std::function<CheckOutcome()>& body, double time_limit) {
  int out_pipe[2];
  int result_pipe[2];
  if (pipe(out_pipe) != 0) return Fail(std::string("cannot make a pipe: ") + std::strerror(errno));
  if (pipe(result_pipe) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return Fail(std::string("cannot make a pipe: ") + std::strerror(errno));
  }
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {out_pipe[0], out_pipe[1], result_pipe[0], result_pipe[1]}) close(fd);
    return Fail(std::string("cannot fork: ") + std::strerror(errno));
  }
  if (pid == 0) {
    close(out_pipe[0]);
    close(result_pipe[0]);
    Child(body, out_pipe[1], result_pipe[1]);
  }
  setpgid(pid, pid);  // also here, so that the group exists before any kill
  close(out_pipe[1]);
  close(result_pipe[1]);

  std::string output;
  std::string result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(time_limit);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {result_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  bool timed_out = false;
  char buffer[4096];
  while (open_fds > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    const int ready = poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    for (int k = 0; k < 2 && ready > 0; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        std::string& into = k == 0 ? output : result;
        into.append(buffer, static_cast<std::size_t>(n));
        if (k == 0 && output.size() > 2 * kKeptOutput) output.erase(0, output.size() - kKeptOutput);
      } else if (n == 0 || errno != EINTR) {
        close(fds[k].fd);
        fds[k].fd = -1;
        --open_fds;
      }
    }
  }
  for (const pollfd& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  // The pipes may close before the child ends (a model can close them), so
  // the wait keeps to the deadline as well.
  int status = 0;
  for (;;) {
    if (timed_out) kill(-pid, SIGKILL);
    const pid_t done = waitpid(pid, &status, timed_out ? 0 : WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    if (done == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        timed_out = true;
      } else {
        usleep(2000);
      }
    }
  }
  // Grandchildren the model may have left are ended with the group.
  kill(-pid, SIGKILL);

  const std::string last = Last_Lines(output);
  const std::string tail = last.empty() ? " (no output)" : "; last output: " + last;
  if (timed_out) {
    char why[64];
    std::snprintf(why, sizeof why, "no result within the time limit of %g s", time_limit);
    return Fail(why + tail);
  }
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    const char* name = sigdescr_np(sig);
    return Fail("the process was killed by signal " + std::to_string(sig) + " (" +
                (name != nullptr ? name : "unknown") + ")" + tail);
  }
  if (result.empty()) {
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return Fail("the process ended with exit status " + std::to_string(code) + " before the check finished" +
                tail);
  }
  const Verdict v = result[0] == 'P'   ? Verdict::kPass
                    : result[0] == 'S' ? Verdict::kSkip
                    : result[0] == 'W' ? Verdict::kWarn
                                       : Verdict::kFail;
  return CheckOutcome{v, result.substr(1)};
}

CheckResult Run_Check(const CheckSpec& spec, const CheckTarget& target, double time_limit) {
  CheckResult r;
  r.id = spec.id;
  r.family = spec.family;
  r.title = spec.title;
  const unsigned needs = spec.needs;
  std::string skip;
  if ((needs & (kNeedsDefinition | kNeedsExports | kNeedsInit | kNeedsGetWave)) != 0 && !target.definition) {
    skip = "the .ami file does not read";
  } else if ((needs & (kNeedsExports | kNeedsInit | kNeedsGetWave)) != 0 && !target.exports_init_close) {
    skip = "the library does not export both AMI_Init and AMI_Close";
  } else if ((needs & (kNeedsInit | kNeedsGetWave)) != 0 && !target.init_works) {
    skip = "AMI_Init does not return 1 on the defaults (see init_defaults)";
  } else if ((needs & kNeedsGetWave) != 0 && !target.Get_Wave_Usable()) {
    skip = target.definition->GetWave_Exists() ? "the library does not export AMI_GetWave"
                                               : "no AMI_GetWave (GetWave_Exists False)";
  }
  const auto started = std::chrono::steady_clock::now();
  if (!skip.empty()) {
    r.verdict = Verdict::kSkip;
    r.reason = skip;
  } else {
    const CheckOutcome o = Run_In_Child([&] { return spec.run(target); }, time_limit);
    r.verdict = o.verdict;
    r.reason = o.reason;
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return r;
}

}  // namespace corvane::amisim
