#define PCRE2_CODE_UNIT_WIDTH 8
#include "logging.hpp"

#include <fcntl.h>
#include <pcre2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "platform/files.hpp"
#include "platform/known_folders.hpp"
#include "utf8.hpp"

namespace app::logging {
namespace {

// --- Patterns ---

struct pattern_set {
  std::array<pcre2_code *, 5> code{};
};

pcre2_code *compile(std::string_view source) {
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                                   PCRE2_UTF | PCRE2_UCP, &error_code, &error_offset, nullptr);
  if (code == nullptr) {
    // The patterns are constants; a failure here is a programming error.
    std::array<PCRE2_UCHAR, 256> message{};
    pcre2_get_error_message(error_code, message.data(), message.size());
    std::fprintf(stderr, "log redaction pattern does not compile: %s\n",
                 reinterpret_cast<char *>(message.data()));
    std::abort();
  }
  // JIT is an optimisation only; the interpreter answers the same when it is unavailable.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  return code;
}

// Compiled on first use and kept for the process; pcre2_code is safe to share between
// threads for matching.
const pattern_set &patterns() {
  static const pattern_set set = [] {
    pattern_set s;
    s.code[0] = compile(R"re((?i)bearer\s+[A-Za-z0-9._~+/=-]+)re");
    s.code[1] =
        compile(R"re((?i)"(token|access_?token|refresh_?token|refresh|otp)"\s*:\s*("[^"]*"|[0-9]+))re");
    s.code[2] = compile(R"re((?i)\b(token|access_?token|refresh_?token|refresh|otp)=[^&\s"]+)re");
    s.code[3] = compile(R"re(\+?[0-9\x{06F0}-\x{06F9}]+)re");
    s.code[4] = compile(R"re(^(?:\+98|0098|0)9[0-9]{9}$)re");
    return s;
  }();
  return set;
}

struct match_data_deleter {
  void operator()(pcre2_match_data *data) const { pcre2_match_data_free(data); }
};

// Match data is per thread: the patterns are shared, their scratch space is not.
pcre2_match_data *thread_match_data() {
  thread_local std::unique_ptr<pcre2_match_data, match_data_deleter> data(
      pcre2_match_data_create(4, nullptr));
  return data.get();
}

// Calls `replace(out, ovector)` for each non-overlapping match of `code` in `subject`,
// copying the text between matches. Answers none when nothing matched.
template <class Replace>
std::optional<std::string> replace_all(const pcre2_code *code, std::string_view subject, Replace &&replace) {
  pcre2_match_data *md = thread_match_data();
  std::optional<std::string> out;
  std::size_t copied = 0, start = 0;
  while (start <= subject.size()) {
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
                               PCRE2_NO_UTF_CHECK, md, nullptr);
    if (rc < 0) break;  // PCRE2_ERROR_NOMATCH, or a resource limit: leave the rest as it is
    // Copied out: the replacement may run another match on this thread's match data.
    const PCRE2_SIZE *raw = pcre2_get_ovector_pointer(md);
    const std::array<PCRE2_SIZE, 4> offsets{raw[0], raw[1], rc > 1 ? raw[2] : 0, rc > 1 ? raw[3] : 0};
    const PCRE2_SIZE *ov = offsets.data();
    if (!out) {
      out.emplace();
      out->reserve(subject.size() + 16);
    }
    out->append(subject.substr(copied, ov[0] - copied));
    replace(*out, ov);
    copied = ov[1];
    // None of the patterns matches the empty text, so the next search starts after this one.
    start = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
  }
  if (out) out->append(subject.substr(copied));
  return out;
}

bool whole_match(const pcre2_code *code, std::string_view subject) {
  pcre2_match_data *md = thread_match_data();
  return pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                     PCRE2_NO_UTF_CHECK, md, nullptr) >= 0;
}

std::string_view level_name(level lvl) {
  switch (lvl) {
    case level::error:
      return "ERROR";
    case level::warn:
      return "WARN";
    case level::info:
      return "INFO";
    case level::debug:
      return "DEBUG";
    case level::trace:
      return "TRACE";
  }
  return "INFO";
}

}  // namespace

std::string normalize_persian_digits(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // U+06F0..U+06F9 are DB B0..DB B9 in UTF-8.
    if (static_cast<unsigned char>(text[i]) == 0xDB && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0xB0 && next <= 0xB9) {
        out += static_cast<char>('0' + (next - 0xB0));
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string redact_log_text(std::string_view input) {
  const pattern_set &p = patterns();
  std::string owned;
  std::string_view text = input;
  if (!utf8::valid(text)) {
    owned = utf8::lossy(text);
    text = owned;
  }
  std::string current(text);
  auto apply = [&current](const pcre2_code *code, auto &&replace) {
    if (auto replaced = replace_all(code, current, replace)) current = std::move(*replaced);
  };
  apply(p.code[0], [](std::string &out, const PCRE2_SIZE *) { out += "Bearer [redacted]"; });
  auto group1 = [&current](const PCRE2_SIZE *ov) {
    return std::string_view(current).substr(ov[2], ov[3] - ov[2]);
  };
  apply(p.code[1], [&](std::string &out, const PCRE2_SIZE *ov) {
    out += '"';
    out += group1(ov);
    out += R"(":"[redacted]")";
  });
  apply(p.code[2], [&](std::string &out, const PCRE2_SIZE *ov) {
    out += group1(ov);
    out += "=[redacted]";
  });
  apply(p.code[3], [&](std::string &out, const PCRE2_SIZE *ov) {
    const std::string_view run = std::string_view(current).substr(ov[0], ov[1] - ov[0]);
    // The phone test only passes 11, 13 or 14 characters; most runs (times, counts) are
    // ruled out by length without normalising them.
    const auto persian = static_cast<std::size_t>(std::count(run.begin(), run.end(), '\xDB'));
    const std::size_t chars = run.size() - persian;
    if ((chars == 11 || chars == 13 || chars == 14) &&
        whole_match(p.code[4], normalize_persian_digits(run))) {
      out += "[phone]";
    } else {
      out += run;
    }
  });
  return current;
}

std::string format_rfc3339(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto seconds = floor<std::chrono::seconds>(time);
  const auto nanos = duration_cast<nanoseconds>(time - seconds).count();
  const std::time_t t = system_clock::to_time_t(seconds);
  std::tm tm{};
  if (gmtime_r(&t, &tm) == nullptr) return {};
  const int year = tm.tm_year + 1900;
  if (year < 0 || year > 9999) return {};
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", year, tm.tm_mon + 1, tm.tm_mday,
                                tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (nanos != 0) {
    std::string fraction = fmt::format("{:09}", nanos);
    while (fraction.back() == '0') fraction.pop_back();
    out += '.';
    out += fraction;
  }
  out += 'Z';
  return out;
}

std::string format_log_line(std::chrono::system_clock::time_point time, level lvl, std::string_view target,
                            std::string_view message) {
  std::string line = format_rfc3339(time);
  line += " [";
  line += level_name(lvl);
  line += "] ";
  line += target;
  line += ": ";
  line += redact_log_text(message);
  line += '\n';
  return line;
}

// --- log_file ---

log_file::~log_file() {
  if (m_fd >= 0) ::close(m_fd);
}

void log_file::open(log_file_options options) {
  std::lock_guard lock(m_mutex);
  m_options = std::move(options);
  m_configured = true;
  if (ensure_open_locked()) {
    if (m_size >= m_options.max_file_size) rotate_locked();
    prune_locked(m_options.keep);
  }
  flush_locked();
}

void log_file::write(std::string_view line) {
  std::lock_guard lock(m_mutex);
  // Hold the line first: the pending queue is the only path to the file, so what was held
  // back always goes out ahead of it.
  while (!m_pending.empty() && m_pending_bytes + line.size() > m_options.pending_limit) {
    m_pending_bytes -= m_pending.front().size();
    m_pending.pop_front();
  }
  m_pending.emplace_back(line);
  m_pending_bytes += line.size();
  flush_locked();
}

std::size_t log_file::pending_bytes() const {
  std::lock_guard lock(m_mutex);
  return m_pending_bytes;
}

bool log_file::ensure_open_locked() {
  if (m_fd >= 0) return true;
  if (!m_configured) return false;
  // The log tells what the user played and where they went: theirs alone to read.
  (void)platform::create_private_folders(m_options.folder);
  const auto path = m_options.folder / (m_options.name + ".log");
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  // A file made by an earlier version may still be open to others.
  if ((st.st_mode & 077) != 0) (void)::fchmod(fd, 0600);
  m_fd = fd;
  m_size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

void log_file::prune_locked(std::size_t keep) {
  const std::string prefix = m_options.name + "_";
  constexpr std::string_view suffix = ".log";
  std::vector<std::pair<std::string, std::filesystem::path>> rotated;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(m_options.folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix)) {
      continue;
    }
    if (!it->is_regular_file(ec)) continue;
    rotated.emplace_back(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()), it->path());
  }
  if (rotated.size() <= keep) return;
  std::sort(rotated.begin(), rotated.end());
  for (std::size_t i = 0; i + keep < rotated.size(); ++i) std::filesystem::remove(rotated[i].second, ec);
}

bool log_file::rotate_locked() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  prune_locked(m_options.keep > 0 ? m_options.keep - 1 : 0);
  const std::time_t t = std::chrono::system_clock::to_time_t(m_options.clock());
  std::tm tm{};
  gmtime_r(&t, &tm);
  const auto rotated = m_options.folder / fmt::format("{}_{:04}-{:02}-{:02}_{:02}-{:02}-{:02}.log",
                                                      m_options.name, tm.tm_year + 1900, tm.tm_mon + 1,
                                                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::error_code ec;
  if (std::filesystem::exists(rotated, ec)) {
    auto backup = rotated;
    backup += ".bak";
    std::filesystem::rename(rotated, backup, ec);
  }
  std::filesystem::rename(m_options.folder / (m_options.name + ".log"), rotated, ec);
  if (ec) return false;  // the full file stays current; the next write tries again
  return ensure_open_locked();
}

void log_file::flush_locked() {
  while (!m_pending.empty()) {
    if (!ensure_open_locked()) return;
    const std::string &line = m_pending.front();
    if (m_size > 0 && m_size + line.size() > m_options.max_file_size && !rotate_locked()) return;
    std::size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = ::write(m_fd, line.data() + done, line.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EINTR) {
        break;
      }
    }
    if (done < line.size()) {
      // Cut a half-written line off again so that the retry writes it whole; reopen later.
      if (done > 0 && ::ftruncate(m_fd, static_cast<off_t>(m_size)) != 0) m_size += done;
      ::close(m_fd);
      m_fd = -1;
      return;
    }
    m_size += line.size();
    m_pending_bytes -= line.size();
    m_pending.pop_front();
  }
}

// --- The process's log ---

namespace {
log_file &process_log() {
  static log_file file;
  return file;
}
}  // namespace

std::filesystem::path log_folder(platform::known_folders &folders) {
  const std::string base = folders.environment("LOCALAPPDATA").value_or("");
  return std::filesystem::path(base) / "DoderiZirir" / "logs";
}

void init(platform::known_folders &folders) {
  process_log().open({.folder = log_folder(folders)});
}

void log(level lvl, std::string_view target, std::string_view message) {
  switch (lvl) {
    case level::error:
    case level::warn:
    case level::info:
      break;
    case level::debug:
    case level::trace:
      return;
  }
  process_log().write(format_log_line(std::chrono::system_clock::now(), lvl, target, message));
}

}  // namespace app::logging
