// The cost of redacting one 200-byte log line, with and without secrets in it; prints the
// larger of the two in microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "logging.hpp"

namespace {

std::string to_length(std::string text, std::size_t n) {
  while (text.size() < n) text += " pad";
  text.resize(n);
  return text;
}

// Microseconds per call: the best of several batches, so a stray interruption does not count.
double micros_per_call(const std::string &line) {
  constexpr int batch = 20000;
  double best = 1e300;
  for (int round = 0; round < 7; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < batch; ++i) {
      auto out = app::logging::redact_log_text(line);
      benchmark::DoNotOptimize(out);
    }
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    best = std::min(best, spent.count() / batch);
  }
  return best;
}

}  // namespace

int main() {
  const std::string plain = to_length(
      "offline worker resumed playlist 4821 after 3 attempts; 17 of 52 tracks completed, 2,345,678 bytes "
      "written to the tracks folder in 1250 ms, next check in 30 s (queue length 4, state downloading)",
      200);
  const std::string secret = to_length(
      "POST /api/v1/auth/refresh?refresh_token=eyJhbGciOi.x9&u=1 Authorization: Bearer eyJ0eXAiOiJKV1Qi.abc "
      "{\"access_token\": \"eyJhbGci\", \"otp\": 123456} phone 09123456789 \u06f0\u06f9\u06f1\u06f2\u06f3"
      "\u06f4\u06f5\u06f6\u06f7\u06f8\u06f9",
      200);
  const double worst = std::max(micros_per_call(plain), micros_per_call(secret));
  std::printf("log_redact_line value=%.3f goal=2\n", worst);
  return 0;
}
