// Asio first, before any standard header, on purpose: its allocation set-up must come from
// the build's definitions (the asio_headers target), never from which headers a file happened
// to include first, or memory one file allocates is freed by another under other rules.
#include <asio/detail/memory.hpp>

#if !defined(ASIO_HAS_STD_ALIGNED_ALLOC)
#error "ASIO_HAS_STD_ALIGNED_ALLOC must be defined by the asio_headers target"
#endif

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

TEST(AsioSetup, AlignedBlocksComeFromAlignedAllocAndGoBackToFree) {
  // Released with free(): under the sanitizers a block from operator new would be reported.
  void *block = asio::aligned_new(64, 100);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 64, 0u);
  std::free(block);
}
