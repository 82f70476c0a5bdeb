#pragma once

#include <cstdint>
#include <span>

namespace platform {

// A source of cryptographically strong random bytes. Code that draws keys and nonces
// takes one of these so that tests can hand in a seeded source.
class random_source {
public:
  virtual ~random_source() = default;
  // Fills `out` completely. Any thread. Never fails: like the system generator it
  // stands for, it has no error path (the kernel one aborts rather than fall back).
  virtual void fill(std::span<std::uint8_t> out) = 0;
};

// The kernel's generator (getrandom). Process-wide, safe from any thread.
[[nodiscard]] random_source &system_random();

}  // namespace platform
