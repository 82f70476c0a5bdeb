#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

class kernel_random final : public random_source {
public:
  void fill(std::span<std::uint8_t> out) override {
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EINTR) {
        // Keys drawn from anything weaker would be worse than stopping.
        std::fputs("getrandom failed; no safe source of random bytes\n", stderr);
        std::abort();
      }
    }
  }
};

}  // namespace

random_source &system_random() {
  static kernel_random source;
  return source;
}

}  // namespace platform
