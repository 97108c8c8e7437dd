// Writing the listing of a zone of 60,000 records, as a table and as JSON, against copying the same
// number of bytes to the same output in the same pieces: the writers' cost as a multiple of that
// floor, and the allocations they make per row.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "api/wire.h"
#include "cmd/output.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<int64_t> allocations{0};

using korvath::api::Record;

// The shapes of a large zone: addresses, mail exchangers and long TXT values, a few of them in
// other scripts.
const std::vector<Record>& records() {
  static const std::vector<Record> rs = [] {
    std::vector<Record> v;
    for (int i = 0; i < 60000; ++i) {
      const std::string n = std::to_string(i);
      Record r{
          .Name = i % 50 == 0 ? "" : "host-" + n, .Type = "", .Value = "", .TTL = 3600, .Pref = 0};
      switch (i % 4) {
        case 0:
          r.Type = "A", r.Value = "192.0.2." + std::to_string(i % 256);
          break;
        case 1:
          r.Type = "AAAA", r.Value = "2001:db8::" + n;
          break;
        case 2:
          r.Type = "MX", r.Value = "mail" + n + ".example.com.";
          break;
        default:
          r.Type = "TXT", r.Value = (i % 7 == 0 ? "caf\xC3\xA9 \xE6\xBC\xA2\xE5\xAD\x97 " : "") +
                                    std::string("v=spf1 include:_spf.example.com ip4:192.0.2.") +
                                    std::to_string(i % 256) + " ~all";
      }
      v.push_back(std::move(r));
    }
    return v;
  }();
  return rs;
}

// The listing of `records list`: name (the apex as "@"), type, value and TTL.
korvath::cmd::Listing listing() {
  const std::vector<Record>& rs = records();
  auto name = [](const Record& r) {
    return r.Name.empty() ? std::string_view("@") : std::string_view(r.Name);
  };
  return {
      .header = {"NAME", "TYPE", "VALUE", "TTL"},
      .size = rs.size(),
      .row =
          [&rs, name](size_t i, korvath::text::TableLine& line) {
            line.cell(name(rs[i])).cell(rs[i].Type).cell(rs[i].Value).cell(rs[i].TTL);
          },
      .json =
          [&rs, name](size_t i, korvath::text::JsonWriter& w) {
            w.beginObject();
            w.key("name");
            w.value(name(rs[i]));
            w.key("type");
            w.value(rs[i].Type);
            w.key("value");
            w.value(rs[i].Value);
            w.key("ttl");
            w.value(rs[i].TTL);
            w.endObject();
          },
  };
}

// An output that only counts, or that copies what it gets into a buffer of its own.
class Sink final : public korvath::cli::Output {
 public:
  korvath::Expected<void> write(std::string_view text) override {
    bytes += text.size();
    writes += 1;
    if (copy_.size() < text.size()) copy_.resize(text.size());
    copy_.replace(0, text.size(), text);
    benchmark::DoNotOptimize(copy_.data());
    return {};
  }
  size_t bytes = 0;
  size_t writes = 0;

 private:
  std::string copy_;
};

double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void write(benchmark::State& state, std::string_view format) {
  const korvath::cmd::Listing l = listing();
  Sink sink;
  allocations = 0;
  counting = true;
  if (!korvath::cmd::writeOutput(sink, format, l).ok()) state.SkipWithError("the write failed");
  counting = false;
  state.counters["allocs_per_row"] =
      static_cast<double>(allocations.load()) / static_cast<double>(l.size);
  const size_t bytes = sink.bytes;
  const size_t pieces = sink.writes;

  double writeTime = 0;
  for (auto _ : state) {
    const double start = cpuSeconds();
    Sink s;
    benchmark::DoNotOptimize(korvath::cmd::writeOutput(s, format, l).ok());
    writeTime += cpuSeconds() - start;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));

  // The floor, measured here as often: the same bytes handed to the same kind of output in as
  // many pieces.
  const std::string text(bytes / pieces + 1, 'x');
  const double start = cpuSeconds();
  for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
    Sink s;
    for (size_t p = 0; p < pieces; ++p) benchmark::DoNotOptimize(s.write(text).ok());
  }
  state.counters["x_copy"] = writeTime / (cpuSeconds() - start);
  state.counters["out_MiB"] = static_cast<double>(bytes) / (1 << 20);
}

void BM_Table(benchmark::State& state) { write(state, "table"); }
void BM_Json(benchmark::State& state) { write(state, "json"); }

BENCHMARK(BM_Table)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Json)->Unit(benchmark::kMillisecond);

}  // namespace

// Every allocation of the C++ side passes here; counted while a listing is written.
void* operator new(size_t n) {
  if (counting.load(std::memory_order_relaxed)) ++allocations;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

BENCHMARK_MAIN();
