#include <gtest/gtest.h>

#include "platform/free_space.hpp"
#include "support.hpp"

TEST(FreeSpace, TellsTheCallersFreeBytesOrNone) {
  test::temp_dir dir;
  const auto free = platform::free_bytes_available(dir.path());
  ASSERT_TRUE(free.has_value());
  EXPECT_GT(*free, 0u);
  EXPECT_FALSE(platform::free_bytes_available(dir / "missing" / "folder").has_value());
}
