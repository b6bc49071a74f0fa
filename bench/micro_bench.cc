// Micro-benchmarks of the per-byte and per-number work of a run: number
// reading and "%e" formatting, the Shift-JIS measures of a text record's
// old text, and both passes over a generated drawing in memory.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bytes/numbers.h"
#include "bytes/textio.h"
#include "exchange/rewrite.h"
#include "exchangegen.h"
#include "text/sjis.h"

namespace {

using quornel::bench::Mix;

// The numbers of a generated record section, as one blank-separated text.
std::string numbertext() {
  std::string records = quornel::bench::generatestring(Mix::realistic, 1 << 20);
  std::string out;
  for (char c : records) {
    bool numeric = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e';
    out += numeric ? c : ' ';
  }
  return out;
}

void BM_readfloat(benchmark::State& state) {
  static const std::string text = numbertext();
  std::string scratch;
  long long count = 0;
  for (auto _ : state) {
    quornel::MemorySource src(text);
    quornel::TextReader in(src);
    for (;;) {
      std::optional<float> v = quornel::readfloat(in, scratch);
      if (!v) {
        if (in.peek() == quornel::kEnd) break;
        in.skip();  // a word, such as the "e" of a failed exponent
        continue;
      }
      benchmark::DoNotOptimize(*v);
      ++count;
    }
  }
  state.SetItemsProcessed(count);
  state.SetBytesProcessed(static_cast<long long>(state.iterations() * text.size()));
}
BENCHMARK(BM_readfloat);

// What a text record prints: floats read from the file, and anchors that
// are the sum of a float and a shift.
void BM_formatenumber(benchmark::State& state) {
  std::vector<double> values;
  {
    std::string text = numbertext();
    quornel::MemorySource src(text);
    quornel::TextReader in(src);
    std::string scratch;
    float previous = 0;
    while (values.size() < 4096 && in.peek() != quornel::kEnd) {
      std::optional<float> v = quornel::readfloat(in, scratch);
      if (!v) {
        in.skip();
        continue;
      }
      values.push_back(values.size() % 2 ? *v : static_cast<double>(
                                                    static_cast<long double>(*v) + previous / 8));
      previous = *v;
    }
  }
  char out[quornel::kNumberChars];
  for (auto _ : state) {
    for (double v : values) benchmark::DoNotOptimize(quornel::formatenumber(v, out));
  }
  state.SetItemsProcessed(static_cast<long long>(state.iterations() * values.size()));
}
BENCHMARK(BM_formatenumber);

// The rests R of the text records of a generated text-heavy drawing: blank,
// quote, text and line end, the strings the measure sees per record.
const std::vector<std::string>& rests() {
  static const std::vector<std::string> all = [] {
    std::string file = quornel::bench::generatestring(Mix::textheavy, 1 << 20);
    std::vector<std::string> out;
    std::size_t pos = 0;
    while ((pos = file.find(" \"", pos)) != std::string::npos) {
      std::size_t end = file.find('\r', pos);
      out.push_back(file.substr(pos, end - pos) + "\n");
      pos = end;
    }
    return out;
  }();
  return all;
}

// The old text's measure per record: the tail of its last character and
// the line end, as measureold() takes it.
void BM_jlasttail(benchmark::State& state) {
  const auto& all = rests();
  long long bytes = 0;
  for (auto _ : state) {
    for (const std::string& r : all) {
      benchmark::DoNotOptimize(quornel::jlasttail(r, 2));
      bytes += static_cast<long long>(r.size());
    }
  }
  state.SetItemsProcessed(static_cast<long long>(state.iterations() * all.size()));
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_jlasttail);

// Both passes over a whole drawing, in memory: the work per byte without
// the file system.
void BM_rewritebytes(benchmark::State& state) {
  Mix mix = state.range(0) == 0 ? Mix::realistic : Mix::textheavy;
  std::string input = quornel::bench::generatestring(mix, 16 << 20);
  for (auto _ : state) {
    benchmark::DoNotOptimize(quornel::rewritebytes(input, "NEW TEXT", 2));
  }
  state.SetLabel(mix == Mix::realistic ? "realistic" : "text-heavy");
  state.SetBytesProcessed(static_cast<long long>(state.iterations() * input.size()));
}
BENCHMARK(BM_rewritebytes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
