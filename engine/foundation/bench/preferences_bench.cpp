// The preference hot paths: reading a typed preference on every render, saving one
// (a durable SQLite commit), and logging a diagnostic event on every market event.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/diag_log.h"
#include "foundation/language.h"
#include "foundation/preference_keys.h"
#include "foundation/preferences.h"

namespace quorvane::foundation {
namespace {

benchmark::Counter ns_per_iteration(benchmark::State& state) {
  return benchmark::Counter(static_cast<double>(state.iterations()) * 1e-9,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

struct BenchDir {
  BenchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~BenchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

json normalise_layout(const json* in) {
  json out{{"order", {"trend", "pnl", "mybets", "lay", "odd", "back", "vol", "bar"}},
           {"stakes", {5, 10, 25, 50, 100}},
           {"invertOdds", false}};
  if (in == nullptr || !in->is_object()) return out;
  for (const char* field : {"order", "stakes"}) {
    if (auto it = in->find(field); it != in->end() && it->is_array()) out[field] = *it;
  }
  if (auto it = in->find("invertOdds"); it != in->end() && it->is_boolean())
    out["invertOdds"] = *it;
  return out;
}

// A store with a realistic number of keys, one of them the preference being read.
void BM_TypedPreferenceReadUnchanged(benchmark::State& state) {
  BenchDir dir;
  PreferenceStore store(dir.path / "prefs.sqlite");
  Preferences prefs(store, "ladder-1", [] { return runtime::Millis{1'790'000'000'000}; });
  for (int i = 0; i < 200; ++i) {
    (void)prefs.raw().set(keys::vol(std::to_string(i)), R"({"ts":1,"v":{"0.5":10}})");
  }
  TypedPreference<json> layout(prefs, json_spec(keys::ladder_layout, normalise_layout));
  layout.update({{"invertOdds", true}});
  for (auto _ : state) benchmark::DoNotOptimize(&layout.read());
  state.counters["pref_read_unchanged_ns"] = ns_per_iteration(state);
}
BENCHMARK(BM_TypedPreferenceReadUnchanged);

// Another window changed some other key: the read compares the raw text, never parses.
void BM_TypedPreferenceReadAfterOtherWrite(benchmark::State& state) {
  PreferenceStore store;  // in memory: the write below is not what is measured
  Preferences prefs(store, "ladder-1", [] { return runtime::Millis{1'790'000'000'000}; });
  Preferences other(store, "main", [] { return runtime::Millis{1'790'000'000'000}; });
  TypedPreference<json> layout(prefs, json_spec(keys::ladder_layout, normalise_layout));
  layout.update({{"invertOdds", true}});
  int n = 0;
  for (auto _ : state) {
    (void)other.raw().set(keys::transport, (++n & 1) ? "auto" : "direct");
    benchmark::DoNotOptimize(&layout.read());
  }
  state.counters["pref_write_then_read_ns"] = ns_per_iteration(state);
}
BENCHMARK(BM_TypedPreferenceReadAfterOtherWrite);

void BM_TypedPreferenceSave(benchmark::State& state) {
  BenchDir dir;
  PreferenceStore store(dir.path / "prefs.sqlite");
  Preferences prefs(store, "main", [] { return runtime::Millis{1'790'000'000'000}; });
  Language lang(prefs);
  bool en = false;
  for (auto _ : state) {
    en = !en;
    benchmark::DoNotOptimize(lang.set(en ? "en" : "pt"));
  }
  state.counters["pref_save_us"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TypedPreferenceSave);

void BM_DiagLogAppend(benchmark::State& state) {
  runtime::Millis now = 1'790'000'000'000;
  DiagLog log([&] { return now; });
  for (auto _ : state) {
    ++now;
    log.log("book.snapshot", DiagData{{"bids", 42}, {"asks", 40}, {"id", "a1b2c3"}});
  }
  state.counters["diag_log_ns"] = ns_per_iteration(state);
}
BENCHMARK(BM_DiagLogAppend);

}  // namespace
}  // namespace quorvane::foundation
