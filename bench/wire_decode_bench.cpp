// Decoding a large zone answer, against expat reading the same bytes with empty handlers, and the
// peak heap that the decode takes, as a multiple of the body.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "api/wire.h"

#if defined(__SANITIZE_ADDRESS__)
#define KORVATH_COUNT_HEAP 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVATH_COUNT_HEAP 0
#endif
#endif
#ifndef KORVATH_COUNT_HEAP
#define KORVATH_COUNT_HEAP 1
#endif

namespace {

// --- a heap counter: every malloc of the process (operator new and expat included) passes here
// while counting is on. Off under the sanitizers, which bring their own allocator.

#if KORVATH_COUNT_HEAP
std::atomic<bool> counting{false};
std::atomic<int64_t> heapNow{0};
std::atomic<int64_t> heapPeak{0};

void counted(void* p) {
  if (p == nullptr || !counting.load(std::memory_order_relaxed)) return;
  const int64_t now = heapNow += static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = heapPeak.load(std::memory_order_relaxed);
  while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
  }
}

void released(void* p) {
  if (p != nullptr && counting.load(std::memory_order_relaxed)) {
    heapNow -= static_cast<int64_t>(malloc_usable_size(p));
  }
}
#endif

// One zone of about 60,000 records, about 8 MiB, laid out as the gateway indents its answers.
const std::string& answer() {
  static const std::string body = [] {
    std::string b =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response>\n <result>\n  <data>\n"
        "   <summary>1</summary>\n   <zone>\n    <name>example.com</name>\n"
        "    <system_ns>ns1.example.net</system_ns>\n";
    for (int i = 0; i < 60000; ++i) {
      const std::string n = std::to_string(i);
      b += "   <rr>\n    <name>host-" + n + "</name>\n";
      switch (i % 4) {
        case 0:
          b += "    <type>A</type>\n    <value>192.0.2." + std::to_string(i % 256) + "</value>\n";
          break;
        case 1:
          b += "    <type>AAAA</type>\n    <value>2001:db8::" + n + "</value>\n";
          break;
        case 2:
          b += "    <type>MX</type>\n    <value>mail" + n +
               ".example.com</value>\n"
               "    <pref>10</pref>\n";
          break;
        default:
          b += "    <type>TXT</type>\n    <value>v=spf1 include:_spf.example.com ip4:192.0.2." +
               std::to_string(i % 256) + " ~all</value>\n";
      }
      b += "    <ttl>3600</ttl>\n   </rr>\n";
    }
    b += "   </zone>\n  </data>\n  <status><code>S0205</code><type>success</type>"
         "<text>Zone info</text></status>\n </result>\n <stid>20240101-12345</stid>\n</response>\n";
    return b;
  }();
  return body;
}

void XMLCALL noStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL noEnd(void*, const XML_Char*) {}
void XMLCALL noText(void*, const XML_Char*, int) {}

// expat alone, fed as the decoder feeds it: in pieces of 64 KiB.
bool bareParse(const std::string& body) {
  constexpr size_t kChunk = size_t{64} * 1024;
  XML_Parser p = XML_ParserCreate("UTF-8");
  XML_SetElementHandler(p, noStart, noEnd);
  XML_SetCharacterDataHandler(p, noText);
  bool ok = true;
  for (size_t at = 0; ok && at < body.size(); at += kChunk) {
    const size_t n = std::min(kChunk, body.size() - at);
    ok =
        XML_Parse(p, body.data() + at, static_cast<int>(n), at + n == body.size()) == XML_STATUS_OK;
  }
  XML_ParserFree(p);
  return ok;
}

// CPU time of this thread: the machine may be busy with other work while the benchmark runs.
double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_ExpatEmptyHandlers(benchmark::State& state) {
  const std::string& body = answer();
  for (auto _ : state) benchmark::DoNotOptimize(bareParse(body));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

// Whether `r` decoded to an answer whose first zone holds `records` records.
bool holdsZoneOf(const korvath::Expected<korvath::api::Response>& r, size_t records) {
  if (!r.ok() || r->Result.empty()) return false;
  const std::optional<korvath::api::Data>& data = r->Result[0].Data;
  return data && !data->Zone.empty() && data->Zone[0].RRs.size() == records;
}

void BM_DecodeResponse(benchmark::State& state) {
  const std::string& body = answer();

#if KORVATH_COUNT_HEAP
  {
    heapNow = 0;
    heapPeak = 0;
    counting = true;
    {
      auto r = korvath::api::decodeResponse(body);
      benchmark::DoNotOptimize(r);
      state.counters["held_x_body"] =
          static_cast<double>(heapNow.load()) / static_cast<double>(body.size());
    }
    counting = false;
    state.counters["peak_x_body"] =
        static_cast<double>(heapPeak.load()) / static_cast<double>(body.size());
  }
#endif

  double decodeTime = 0;
  for (auto _ : state) {
    const double start = cpuSeconds();
    {
      auto r = korvath::api::decodeResponse(body);
      if (!holdsZoneOf(r, 60000)) {
        state.SkipWithError("the answer did not decode");
        break;
      }
      benchmark::DoNotOptimize(r);
    }
    decodeTime += cpuSeconds() - start;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));

  // The baseline, measured here, with as many parses as decodes, so that the ratio compares
  // the two under the same conditions of this run.
  const double start = cpuSeconds();
  for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
    benchmark::DoNotOptimize(bareParse(body));
  }
  state.counters["x_bare_parse"] = decodeTime / (cpuSeconds() - start);
  state.counters["body_MiB"] = static_cast<double>(body.size()) / (1 << 20);
}

BENCHMARK(BM_ExpatEmptyHandlers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeResponse)->Unit(benchmark::kMillisecond);

}  // namespace

#if KORVATH_COUNT_HEAP
// glibc's own entry points, under the names it exports for allocators that wrap it: the names
// are glibc's, which is why they are reserved ones.
extern "C" {
// NOLINTBEGIN(bugprone-reserved-identifier)
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
// NOLINTEND(bugprone-reserved-identifier)

void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  counted(p);
  return p;
}
void* calloc(size_t n, size_t size) {
  void* p = __libc_calloc(n, size);
  counted(p);
  return p;
}
void* realloc(void* old, size_t n) {
  released(old);
  void* p = __libc_realloc(old, n);
  counted(p != nullptr ? p : (n == 0 ? nullptr : old));
  return p;
}
void* aligned_alloc(size_t alignment, size_t n) {
  void* p = __libc_memalign(alignment, n);
  counted(p);
  return p;
}
int posix_memalign(void** out, size_t alignment, size_t n) {
  void* p = __libc_memalign(alignment, n);
  if (p == nullptr) return ENOMEM;
  counted(p);
  *out = p;
  return 0;
}
void free(void* p) {
  released(p);
  __libc_free(p);
}
}
#endif

BENCHMARK_MAIN();
