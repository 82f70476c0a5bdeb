#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/random.hpp"

namespace test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class temp_dir {
public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir &) = delete;
  temp_dir &operator=(const temp_dir &) = delete;
  [[nodiscard]] const std::filesystem::path &path() const { return m_path; }
  [[nodiscard]] std::filesystem::path operator/(const std::string &name) const { return m_path / name; }

private:
  std::filesystem::path m_path;
};

// Deterministic bytes from a seed (splitmix64), so two runs draw the same keys and nonces.
class seeded_random final : public platform::random_source {
public:
  explicit seeded_random(std::uint64_t seed) : m_state(seed) {}
  void fill(std::span<std::uint8_t> out) override;

private:
  std::uint64_t m_state;
};

[[nodiscard]] std::vector<std::uint8_t> read_file(const std::filesystem::path &path);
void write_file(const std::filesystem::path &path, std::span<const std::uint8_t> bytes);
// `n` bytes of a fixed pattern that differs from chunk to chunk.
[[nodiscard]] std::vector<std::uint8_t> pattern_bytes(std::size_t n, std::uint64_t seed = 1);

// Makes a FIFO at `path` (parent folders included) and runs `body` on a thread of its
// own. True when `body` returns by itself; when it is still blocked after a generous
// wait (an open that waits for the FIFO's other end), the other end is opened so that
// it can return, and the answer is false.
[[nodiscard]] bool returns_beside_fifo(const std::filesystem::path &path, const std::function<void()> &body);

}  // namespace test
