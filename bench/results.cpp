// Gathers the reports the benchmark binaries write with --corv_results into one results.json and
// prints one table; with --compare, prints two results files side by side.
//
//   corv_bench_results OUT.json RUN.json...
//   corv_bench_results --compare A.json B.json
#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

// Parsing runs with exceptions off, so malformed text comes back as a discarded value and is
// reported here instead of throwing. The root must also be an object, because the callers go on to
// use value() on it, which throws on other kinds.
bool Load(const std::string& path, Json* j) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  *j = Json::parse(in, nullptr, false);
  if (j->is_discarded() || !j->is_object()) {
    std::fprintf(stderr, "%s is not a benchmark report\n", path.c_str());
    return false;
  }
  return true;
}

// A missing key and a value that isn't a number both give the fallback. The default NAN marks "no
// figure", which Time and Us print as "-".
double Num(const Json& j, const char* key, double fallback = NAN) {
  auto it = j.find(key);
  return it != j.end() && it->is_number() ? it->get<double>() : fallback;
}

std::string Str(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

// The rows worth a line: the median of repeated runs, or the single run otherwise.
struct Row {
  std::string Name, Baseline, Unit;
  double Time = NAN, Wall = NAN, Before = NAN, After = NAN;
  bool Noisy = false;
  Json Ratios = Json::object();
  Json Seconds = Json::object();
  std::string Error;
};

// Reads the merged layout, in which each entry of "binaries" is one whole run report. A lone run
// report has no such key and yields no rows.
std::vector<Row> Rows(const Json& results) {
  std::vector<Row> rows;
  for (const auto& bin : results.value("binaries", Json::array())) {
    const auto& runs = bin.value("benchmarks", Json::array());
    for (const auto& r : runs) {
      const bool aggregate = Str(r, "run_type") == "aggregate";
      // With 5 repetitions a report holds five single runs plus aggregates such as mean and
      // median. This line drops the aggregates other than the median, and the next drops the five
      // runs.
      if (aggregate && Str(r, "aggregate_name") != "median") continue;
      if (!aggregate && r.value("repetitions", 1) > 1) continue;
      Row row;
      row.Name = Str(r, "name");
      // "BM_X_median" becomes "BM_X", so Compare can match a repeated benchmark with a single run
      // of the same one.
      if (aggregate) row.Name = row.Name.substr(0, row.Name.size() - std::string("_median").size());
      row.Baseline = Str(r, "baseline");
      row.Unit = Str(r, "time_unit");
      row.Time = Num(r, "time");
      row.Wall = Num(r, "real_time");
      row.Before = Num(r, "baseline_before_ns");
      row.After = Num(r, "baseline_after_ns");
      row.Noisy = r.value("noisy", false);
      row.Ratios = r.value("ratios", Json::object());
      row.Seconds = r.value("figure_seconds", Json::object());
      row.Error = Str(r, "error");
      rows.push_back(row);
    }
  }
  return rows;
}

// "ratio" first, then any others by name.
std::string Ratios(const Row& row) {
  std::string s;
  char buf[64];
  if (row.Ratios.contains("ratio")) {
    std::snprintf(buf, sizeof buf, "%.4g", row.Ratios["ratio"].get<double>());
    s = buf;
  }
  // The other ratios keep the order of the report, since ordered_json preserves insertion order. A
  // ratio of 1.5 and an "x" of 2 give "1.5 x=2".
  for (const auto& [k, v] : row.Ratios.items()) {
    if (k == "ratio") continue;
    std::snprintf(buf, sizeof buf, "%s%s=%.4g", s.empty() ? "" : " ", k.c_str(), v.get<double>());
    s += buf;
  }
  return s.empty() ? "-" : s;
}

// A time in the benchmark's unit, shown in whichever of ns, us, ms and s keeps it readable.
std::string Time(double value, const std::string& unit) {
  if (std::isnan(value)) return "-";
  // Everything goes through nanoseconds first; a unit that isn't us, ms or s is taken as ns.
  // 2500000 us becomes 2.5e9 ns, then three divisions give "2.5 s".
  double ns = value;
  if (unit == "us") ns *= 1e3;
  if (unit == "ms") ns *= 1e6;
  if (unit == "s") ns *= 1e9;
  const char* names[] = {"ns", "us", "ms", "s"};
  int i = 0;
  // Seconds are the last name, so the bound on i keeps larger values in seconds: 5000 s stays
  // "5000 s".
  while (i < 3 && ns >= 1000) {
    ns /= 1000;
    ++i;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4g %s", ns, names[i]);
  return buf;
}

// Stays in microseconds whatever the size, so the before and after columns can be compared by eye:
// 12345 ns prints as "12.3".
std::string Us(double ns) {
  if (std::isnan(ns)) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", ns / 1000);
  return buf;
}

void PrintTable(const Json& results) {
  std::printf("%-48s %12s %-16s %10s %10s %-30s %s\n", "Benchmark", "Time", "Baseline", "before us",
              "after us", "Ratio", "");
  for (const auto& row : Rows(results)) {
    // An error takes the last column ahead of the noisy mark.
    std::printf("%-48s %12s %-16s %10s %10s %-30s %s\n", row.Name.c_str(), Time(row.Time, row.Unit).c_str(),
                row.Baseline.empty() ? "(none)" : row.Baseline.c_str(), Us(row.Before).c_str(),
                Us(row.After).c_str(), Ratios(row).c_str(),
                !row.Error.empty() ? ("error: " + row.Error).c_str()
                : row.Noisy        ? "noisy"
                                   : "");
  }
  for (const auto& bin : results.value("binaries", Json::array())) {
    std::printf("%s: %d baseline readings, %.1f ms (and %.1f ms setting up)\n", Str(bin, "binary").c_str(),
                bin.value("baseline_readings", 0), Num(bin, "baseline_ms", 0),
                Num(bin, "baseline_setup_ms", 0));
  }
  // Fields absent from the report print as null here, because an empty Json dumps that way.
  std::printf("processor %s, %s cores, load average %s -> %s\n", Str(results, "processor").c_str(),
              results.value("cores", Json()).dump().c_str(),
              results.value("load_average_start", Json()).dump().c_str(),
              results.value("load_average_end", Json()).dump().c_str());
}

// Percentage change from a to b: 80 to 100 gives +25, so a positive figure on a time means B took
// longer.
double Change(double a, double b) { return (b - a) / a * 100; }

int Compare(const std::string& pathA, const std::string& pathB) {
  Json a, b;
  if (!Load(pathA, &a) || !Load(pathB, &b)) return 1;
  const auto rowsA = Rows(a), rowsB = Rows(b);
  std::printf("A: %s (load %s)\nB: %s (load %s)\n", pathA.c_str(),
              a.value("load_average_start", Json()).dump().c_str(), pathB.c_str(),
              b.value("load_average_start", Json()).dump().c_str());
  // Wall time per iteration, the cost the ratio divides (per unit), and the ratio, each in A and B.
  std::printf("%-44s %-15s %10s %10s %7s %10s %10s %7s %9s %9s %7s\n", "Benchmark", "Baseline", "wall A",
              "wall B", "change", "cost A", "cost B", "change", "ratio A", "ratio B", "change");
  for (const auto& ra : rowsA) {
    for (const auto& rb : rowsB) {
      if (rb.Name != ra.Name) continue;
      // One line per ratio that both files hold along with its seconds. A benchmark found in one
      // file only, or without ratios, prints nothing.
      for (const auto& [k, v] : ra.Ratios.items()) {
        if (!rb.Ratios.contains(k) || !ra.Seconds.contains(k) || !rb.Seconds.contains(k)) continue;
        const double x = v.get<double>(), y = rb.Ratios[k].get<double>();
        // Seconds to nanoseconds, the unit passed to Time below: 2.5e-6 s becomes 2500 and prints
        // as "2.5 us".
        const double ca = ra.Seconds[k].get<double>() * 1e9, cb = rb.Seconds[k].get<double>() * 1e9;
        const std::string name = k == "ratio" ? ra.Name : ra.Name + " " + k;
        std::printf("%-44s %-15s %10s %10s %+6.0f%% %10s %10s %+6.0f%% %9.4g %9.4g %+6.1f%% %s\n",
                    name.c_str(), ra.Baseline.c_str(), Time(ra.Wall, ra.Unit).c_str(),
                    Time(rb.Wall, rb.Unit).c_str(), Change(ra.Wall, rb.Wall), Time(ca, "ns").c_str(),
                    Time(cb, "ns").c_str(), Change(ca, cb), x, y, Change(x, y),
                    ra.Noisy || rb.Noisy ? "noisy" : "");
      }
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--compare") return Compare(argv[2], argv[3]);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT.json RUN.json... | --compare A.json B.json\n", argv[0]);
    return 2;
  }
  Json merged;
  Json binaries = Json::array();
  Json noisy = Json::array();
  double baselineMs = 0;
  for (int i = 2; i < argc; ++i) {
    Json run;
    if (!Load(argv[i], &run)) return 1;
    // The machine's details and the starting load come from the first run only, while the closing
    // load is overwritten on each pass. The run files must therefore be given in the order they
    // were run.
    if (binaries.empty()) {
      merged["processor"] = run.value("processor", "unknown");
      merged["cores"] = run.value("cores", Json());
      merged["usable_cores"] = run.value("usable_cores", Json());
      merged["load_average_start"] = run.value("load_average_start", Json());
    }
    merged["load_average_end"] = run.value("load_average_end", Json());
    // The largest figure of any one binary, not a sum: 12, 30 and 20 ms give 30.
    baselineMs = std::max(baselineMs, run.value("baseline_ms", 0.0));
    for (const auto& r : run.value("benchmarks", Json::array())) {
      if (r.value("noisy", false)) noisy.push_back(r.value("name", ""));
    }
    binaries.push_back(run);
  }
  merged["noisy"] = noisy;
  merged["most_baseline_ms_in_one_binary"] = baselineMs;
  merged["binaries"] = binaries;
  // The report is written beside its destination and then renamed over it, so a failed write
  // leaves an earlier results file as it was.
  const std::string out = argv[1], tmp = out + ".tmp";
  {
    // The inner scope closes the stream before the rename. The explicit flush brings out errors on
    // buffered data while they can still stop the program.
    std::ofstream f(tmp, std::ios::trunc);
    f << merged.dump(1) << "\n";
    if (!f.flush()) {
      std::fprintf(stderr, "cannot write %s\n", out.c_str());
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), out.c_str()) != 0) {
    std::fprintf(stderr, "cannot write %s\n", out.c_str());
    return 1;
  }
  PrintTable(merged);
  std::printf("wrote %s\n", out.c_str());
  return 0;
}
