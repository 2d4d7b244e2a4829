// kalidor_bench_measure: runs a command several times and reports its median
// wall time and its peak memory.
//
// The command is started with fork and exec, without a shell; --stdout and
// --stderr redirect its output to files (truncated before each run), so
// "find ... > file" needs no shell either. A --setup command runs
// through /bin/sh before every run, outside the timing (to restore a file that
// the command changes in place, or to empty a folder it fills).
//
// Wall time is taken around fork and wait4 with the monotonic clock; peak
// memory is the ru_maxrss that wait4 reports for the child (the largest
// resident set of the child and of any descendant it waited for). Linux keeps
// the high-water mark across exec, so the figure includes the resident set of
// this small process at the fork (about 1 MiB), the floor of every figure.
//
// Output, one line on standard output, machine-readable key=value pairs:
//   runs=3 median_s=1.234567 min_s=... max_s=... peak_rss_kib=... median_rss_kib=...
//   status=0 failed=0 times_s=a,b,c rss_kib=a,b,c
// The exit status is 0 when every run exited with status 0, 3 when some did
// not, 2 for a usage error and 4 when a setup command failed.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

namespace kalidor::bench {
namespace {

struct Settings {
  int runs = 3;
  int warmups = 1;
  std::string stdoutFile;
  std::string stderrFile;
  std::string folder;
  std::string setup;
  std::vector<std::string> environment;
  std::vector<std::string> command;
};

struct RunResult {
  double seconds = 0;
  long maxRssKib = 0;
  int status = 0;  // exit status, or 128 + signal number
};

const char kUsage[] =
    "usage: kalidor_bench_measure [--runs N] [--warmup N] [--stdout FILE] [--stderr FILE]\n"
    "       [--cwd DIR] [--setup SHELL-COMMAND] [--env NAME=VALUE]...\n"
    "       -- COMMAND [ARGUMENT]...\n";

int ToCount(const std::string& text) {
  std::size_t used = 0;
  int value = std::stoi(text, &used);
  if (used != text.size() || value < 0) throw std::invalid_argument(kUsage);
  return value;
}

Settings ParseSettings(int argc, char** argv) {
  Settings settings;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    std::string key = argv[i];
    if (i + 1 >= argc) throw std::invalid_argument(kUsage);
    std::string value = argv[++i];
    if (key == "--runs") {
      settings.runs = std::max(1, ToCount(value));
    } else if (key == "--warmup") {
      settings.warmups = ToCount(value);
    } else if (key == "--stdout") {
      settings.stdoutFile = value;
    } else if (key == "--stderr") {
      settings.stderrFile = value;
    } else if (key == "--cwd") {
      settings.folder = value;
    } else if (key == "--setup") {
      settings.setup = value;
    } else if (key == "--env") {
      if (value.find('=') == std::string::npos) throw std::invalid_argument(kUsage);
      settings.environment.push_back(value);
    } else {
      throw std::invalid_argument(kUsage);
    }
  }
  for (++i; i < argc; ++i) settings.command.emplace_back(argv[i]);
  if (settings.command.empty()) throw std::invalid_argument(kUsage);
  return settings;
}

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// In the child only: a failure ends it with status 127 and a message.
void RedirectOutput(const std::string& file, int target) {
  if (file.empty()) return;
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || dup2(fd, target) < 0) {
    std::fprintf(stderr, "kalidor_bench_measure: %s: %s\n", file.c_str(), std::strerror(errno));
    _exit(127);
  }
}

[[noreturn]] void ExecChild(const Settings& settings) {
  if (!settings.folder.empty() && chdir(settings.folder.c_str()) != 0) {
    std::fprintf(stderr, "kalidor_bench_measure: cd %s: %s\n", settings.folder.c_str(),
                 std::strerror(errno));
    _exit(127);
  }
  RedirectOutput(settings.stdoutFile, STDOUT_FILENO);
  RedirectOutput(settings.stderrFile, STDERR_FILENO);
  for (const std::string& pair : settings.environment) {
    auto equals = pair.find('=');
    setenv(pair.substr(0, equals).c_str(), pair.substr(equals + 1).c_str(), 1);
  }
  std::vector<char*> args;
  for (const std::string& arg : settings.command) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  std::fprintf(stderr, "kalidor_bench_measure: %s: %s\n", args[0], std::strerror(errno));
  _exit(127);
}

RunResult RunOnce(const Settings& settings) {
  std::fflush(nullptr);
  RunResult result;
  double start = Now();
  pid_t child = fork();
  if (child < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (child == 0) ExecChild(settings);
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) throw std::runtime_error(std::string("wait4: ") + std::strerror(errno));
  }
  result.seconds = Now() - start;
  result.maxRssKib = usage.ru_maxrss;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

void RunSetup(const std::string& setup) {
  if (setup.empty()) return;
  std::fflush(nullptr);
  pid_t child = fork();
  if (child < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", setup.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "kalidor_bench_measure: setup failed: %s\n", setup.c_str());
    std::exit(4);
  }
}

template <typename T>
T Median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Prints the line of key=value pairs; returns the number of runs that failed.
int Report(const std::vector<RunResult>& results) {
  std::vector<double> times;
  std::vector<long> rss;
  int status = 0;
  int failed = 0;
  for (const RunResult& r : results) {
    times.push_back(r.seconds);
    rss.push_back(r.maxRssKib);
    if (r.status != 0) {
      ++failed;
      if (status == 0) status = r.status;
    }
  }
  std::string timeList;
  std::string rssList;
  for (std::size_t i = 0; i < results.size(); ++i) {
    char text[64];
    std::snprintf(text, sizeof(text), "%s%.6f", i ? "," : "", times[i]);
    timeList += text;
    std::snprintf(text, sizeof(text), "%s%ld", i ? "," : "", rss[i]);
    rssList += text;
  }
  std::printf(
      "runs=%zu median_s=%.6f min_s=%.6f max_s=%.6f peak_rss_kib=%ld median_rss_kib=%ld "
      "status=%d failed=%d times_s=%s rss_kib=%s\n",
      results.size(), Median(times), *std::min_element(times.begin(), times.end()),
      *std::max_element(times.begin(), times.end()), *std::max_element(rss.begin(), rss.end()),
      Median(rss), status, failed, timeList.c_str(), rssList.c_str());
  return failed;
}

int Run(int argc, char** argv) {
  Settings settings = ParseSettings(argc, argv);
  for (int i = 0; i < settings.warmups; ++i) {
    RunSetup(settings.setup);
    RunOnce(settings);
  }
  std::vector<RunResult> results;
  for (int i = 0; i < settings.runs; ++i) {
    RunSetup(settings.setup);
    results.push_back(RunOnce(settings));
  }
  return Report(results) > 0 ? 3 : 0;
}

}  // namespace
}  // namespace kalidor::bench

int main(int argc, char** argv) {
  try {
    return kalidor::bench::Run(argc, argv);
  } catch (const std::invalid_argument&) {
    std::fputs(kalidor::bench::kUsage, stderr);
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kalidor_bench_measure: %s\n", error.what());
    return 1;
  }
}
