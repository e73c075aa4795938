// The main of every benchmark binary: Google Benchmark's own flags, plus
//   --corv_results=FILE   write every run, its ratios, the baseline readings and the machine's
//                         state to FILE (JSON), which `make bench` gathers into results.json.
// The console and --benchmark_out reports carry the ratio counters too.
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bench/baseline.h"

namespace {

using benchmark::BenchmarkReporter;
using Json = nlohmann::ordered_json;

// Runs the registered benchmarks and gathers their runs, the baseline readings and the machine's
// state into one JSON document. main reads the flags that decide the reporters, passes everything
// but its own flag to the library, and wraps each reporter in Annotating. During the run, each
// reported group goes through the recorder into this vector, from which both wrappers report. The
// records and readings are turned into JSON after the run has ended, because the recorder fills up
// while benchmarks are being reported.
std::vector<BenchmarkReporter::Run> lastAnnotated;

// Passes everything to the reporter it wraps, with the ratio counters added. The display
// reporter is called first for each group, so it asks the recorder; the file reporter reuses
// what the display got.
class Annotating : public BenchmarkReporter {
 public:
  Annotating(std::unique_ptr<BenchmarkReporter> inner, bool first)
      : inner_(std::move(inner)), first_(first) {}
  bool ReportContext(const Context& context) override {
    // The library sets the streams on the wrapper alone. Without passing them on, the inner
    // reporter would keep its default, standard output, even when it reports to a file.
    inner_->SetOutputStream(&GetOutputStream());
    inner_->SetErrorStream(&GetErrorStream());
    return inner_->ReportContext(context);
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    // AfterRuns appends a record for each run it is given, so a second call for the same group
    // would list those runs twice in the results.
    if (first_) lastAnnotated = corv::bench::ProcessRecorder().AfterRuns(runs);
    inner_->ReportRuns(lastAnnotated);
  }
  void Finalize() override { inner_->Finalize(); }

 private:
  std::unique_ptr<BenchmarkReporter> inner_;
  bool first_;
};

std::unique_ptr<BenchmarkReporter> ReporterFor(const std::string& format, bool tabular, bool color) {
  if (format == "json") return std::make_unique<benchmark::JSONReporter>();
    // Google Benchmark marks its CSV reporter deprecated but still ships it; --benchmark_format=csv
    // keeps working until it goes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (format == "csv") return std::make_unique<benchmark::CSVReporter>();
#pragma GCC diagnostic pop
  int opts = benchmark::ConsoleReporter::OO_None;
  if (tabular) opts |= benchmark::ConsoleReporter::OO_Tabular;
  if (color) opts |= benchmark::ConsoleReporter::OO_Color;
  return std::make_unique<benchmark::ConsoleReporter>(
      static_cast<benchmark::ConsoleReporter::OutputOptions>(opts));
}

// A flag given with an empty value, such as "--benchmark_counters_tabular=", counts as true.
bool IsTrue(const std::string& v) { return v.empty() || v == "true" || v == "yes" || v == "1"; }

std::string ProcessorModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) == 0) {
      auto colon = line.find(':');
      if (colon != std::string::npos) {
        auto v = line.substr(colon + 1);
        // Drops the blanks after the colon. If nothing else follows, find_first_not_of gives npos
        // and the erase empties the string.
        v.erase(0, v.find_first_not_of(' '));
        return v;
      }
    }
  }
  return "unknown";
}

Json LoadAverage() {
  double l[3] = {0, 0, 0};
  // A failed query becomes JSON null, which can't be mistaken for a load of zero.
  if (getloadavg(l, 3) != 3) return nullptr;
  return Json::array({l[0], l[1], l[2]});
}

// Lists the core numbers this process may be scheduled on: pinned to cores 2 and 3, it gives [2,
// 3]. An empty array means the affinity could not be read.
Json UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  Json cores = Json::array();
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return cores;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &set)) cores.push_back(c);
  }
  return cores;
}

Json ReadingJson(const corv::bench::Reading& r) {
  Json j;
  j["baseline"] = corv::bench::Name(r.Of);
  j["best_ns"] = r.BestNs;
  j["reps_ns"] = r.RepsNs;
  j["setup_ns"] = r.SetupNs;
  return j;
}

Json RecordJson(const corv::bench::RunRecord& rec) {
  const auto& run = rec.Run;
  Json j;
  j["name"] = run.benchmark_name();
  j["family"] = run.run_name.function_name;
  j["run_type"] = run.run_type == BenchmarkReporter::Run::RT_Aggregate ? "aggregate" : "iteration";
  if (run.run_type == BenchmarkReporter::Run::RT_Aggregate) j["aggregate_name"] = run.aggregate_name;
  j["repetition_index"] = run.repetition_index;
  j["repetitions"] = run.repetitions;
  j["threads"] = run.threads;
  j["iterations"] = run.iterations;
  j["real_time"] = run.GetAdjustedRealTime();
  j["cpu_time"] = run.GetAdjustedCPUTime();
  j["time_unit"] = benchmark::GetTimeUnitString(run.time_unit);
  // The time the benchmark goes by, the one its ratio uses: wall time with UseRealTime, else CPU.
  j["time"] = corv::bench::GoesByWallTime(run) ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
  if (!run.report_label.empty()) j["label"] = run.report_label;
  if (run.error_occurred) j["error"] = run.error_message;
  Json counters = Json::object();
  // The ratio counters appear here too, since the recorder stores its copy of the run after adding
  // them.
  for (const auto& [k, c] : run.counters) counters[k] = c.value;
  j["counters"] = counters;
  if (rec.Bound) {
    j["baseline"] = corv::bench::Name(rec.Of);
    j["baseline_before_ns"] = rec.Before.BestNs;
    j["baseline_after_ns"] = rec.After.BestNs;
    j["noisy"] = rec.Noisy;
    j["ratios"] = rec.Ratios;
    j["figure_seconds"] = rec.Seconds;
  } else {
    // An explicit null marks a run whose benchmark has no baseline or for which no readings were
    // taken; the other baseline fields are then absent.
    j["baseline"] = nullptr;
  }
  return j;
}

bool WriteResults(const std::string& path, const Json& j) {
  // The text goes to a neighbouring file that is renamed over the target once complete, so a
  // failed write leaves earlier results as they were.
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << j.dump(1) << "\n";
    // A failed open or write shows up here too, as the stream keeps its error state. The enclosing
    // block closes the file before the rename.
    if (!out.flush()) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string resultsPath, outPath, outFormat = "json", format = "console", color = "auto";
  bool tabular = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const std::string& flag, std::string* v) {
      // Including the "=" in the prefix keeps similar flags apart: "--benchmark_out_format=csv"
      // does not match "--benchmark_out".
      if (a.rfind(flag + "=", 0) != 0) return false;
      *v = a.substr(flag.size() + 1);
      return true;
    };
    std::string v;
    if (value("--corv_results", &resultsPath)) continue;  // ours: not passed on
    if (value("--benchmark_out", &v)) outPath = v;
    if (value("--benchmark_out_format", &v)) outFormat = v;
    if (value("--benchmark_format", &v)) format = v;
    if (value("--benchmark_color", &v)) color = v;
    if (a == "--benchmark_counters_tabular") tabular = true;
    if (value("--benchmark_counters_tabular", &v)) tabular = IsTrue(v);
    args.push_back(argv[i]);
  }
  // Counted before the terminating null is added, so n follows the argc convention. Initialize
  // then removes the flags it knows and lowers n, leaving the unknown ones to be reported.
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;

  const bool useColor = color == "auto" ? isatty(STDOUT_FILENO) != 0 : IsTrue(color);
  Json results;
  std::string binary = argc > 0 ? argv[0] : "";
  // Without a slash find_last_of gives npos, and adding 1 wraps to 0, keeping the whole name;
  // "bench/foo" gives 5, so the name starts at 6.
  binary = binary.substr(binary.find_last_of('/') + 1);
  results["binary"] = binary;
  results["processor"] = ProcessorModel();
  results["cores"] = std::thread::hardware_concurrency();
  results["usable_cores"] = UsableCores();
  results["load_average_start"] = LoadAverage();

  Annotating display(ReporterFor(format, tabular, useColor), true);
  std::unique_ptr<Annotating> file;
  // Made only when an output path was given, because the library refuses a file reporter without
  // --benchmark_out.
  if (!outPath.empty()) file = std::make_unique<Annotating>(ReporterFor(outFormat, false, false), false);
  benchmark::RunSpecifiedBenchmarks(&display, file.get());
  benchmark::Shutdown();

  const auto& recorder = corv::bench::ProcessRecorder();
  results["load_average_end"] = LoadAverage();
  results["baseline_ms"] = recorder.BaselineSeconds() * 1000;
  results["baseline_setup_ms"] = recorder.SetupSeconds() * 1000;
  results["baseline_readings"] = recorder.Readings().size();
  Json readings = Json::array();
  for (const auto& r : recorder.Readings()) readings.push_back(ReadingJson(r));
  results["readings"] = readings;
  Json runs = Json::array();
  for (const auto& rec : recorder.Records()) runs.push_back(RecordJson(rec));
  results["benchmarks"] = runs;
  // Without --corv_results the document is dropped and the exit status stays 0; a failed write
  // makes it 1.
  if (!resultsPath.empty() && !WriteResults(resultsPath, results)) {
    std::cerr << "cannot write " << resultsPath << "\n";
    return 1;
  }
  return 0;
}
