#pragma once

#include <string>

namespace platform {

enum class message_box_icon { information, warning, error };

struct message_box_options {
  std::string caption;  // UTF-8
  std::string text;     // UTF-8; line feeds separate paragraphs
  message_box_icon icon = message_box_icon::information;
  bool topmost = false;        // stays above other windows and takes the foreground
  bool right_to_left = false;  // right-aligned, right-to-left reading order
};

// A modal box with one OK button and no owner window.
class message_box {
public:
  virtual ~message_box() = default;
  // Shows the box and returns when the user has closed it. Any thread but the GUI thread
  // (from there it shows the box and returns at once). Failures are not reported.
  virtual void show(const message_box_options &options) = 0;
};

// A GTK message dialog shown on the GTK main loop. When the process has no display the
// box's text goes to standard error instead. Process-wide.
[[nodiscard]] message_box &system_message_box();

}  // namespace platform
