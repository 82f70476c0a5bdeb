#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// How deep JSON text read from outside (a page's message, a file on disk) may nest. Writers
// and copies of a parsed value recurse once per level, so a value nested tens of thousands
// of levels deep overflows the stack; 64 is far more than any record of ours needs.
inline constexpr std::size_t max_json_depth = 64;

// Whether `text` opens no more than `limit` arrays and objects inside one another. Counts
// without recursion and without parsing; brackets inside strings do not count. For text that
// is not valid JSON the answer means nothing, and the parser refuses the text anyway.
[[nodiscard]] bool json_depth_within(std::string_view text, std::size_t limit = max_json_depth);

}  // namespace platform
