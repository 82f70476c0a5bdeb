// The `http` plugin's commands over the engine. It lives with the backend because the
// command answer channel (`responder`) and the builder are defined here.
#include "shell/http_client.hpp"

#include <fmt/format.h>
#include <array>
#include <cstdlib>

#include "http_body_scheme.hpp"
#include "shell/args.hpp"
#include "shell/bridge.hpp"

namespace shell::http {

using nlohmann::json;

namespace {

// Bytes of body per read answer: large enough that the bridge's cost per call fades.
constexpr std::size_t read_chunk = std::size_t{1} << 20;

// A character's index is its six-bit value: base64_encode indexes this string directly and
// base64_decode inverts it into a lookup table, so changing the order changes both directions at
// once.
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Header bytes are Latin-1 to a page (each byte one character), whatever the server meant.
std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    // Plain char may be signed; without the cast a byte such as 0xE9 could compare as negative,
    // pass for ASCII and be copied out as invalid UTF-8.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      // A Latin-1 byte is its own code point, and 0x80 to 0xFF take two bytes in UTF-8: 0xE9 gives
      // 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

// Reads the request id for send, read_body and cancel. Negative numbers, fractions, strings and
// other types come back as the rejection text, so callers only pass the error on.
std::expected<std::uint64_t, std::string> rid_arg(const invocation &inv) {
  auto value = arg(inv.args, "rid", inv.command);
  if (!value) return std::unexpected(value.error());
  const json &rid = **value;
  if (rid.is_number_unsigned()) return rid.get<std::uint64_t>();
  // The json type keeps signed and unsigned integers apart, so a non-negative value may still be
  // stored as signed. The sign is tested before the cast, or -1 would wrap round to the largest
  // id.
  if (rid.is_number_integer() && rid.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(rid.get<std::int64_t>());
  return std::unexpected(invalid_args("rid", inv.command, wrong_type(rid, "u64")));
}

// Headers travel as a list of pairs, which keeps their order and lets a name repeat. A missing or
// null list is an empty one; a single malformed pair rejects the whole list.
std::expected<header_list, std::string> headers_arg(const invocation &inv) {
  header_list out;
  const auto it = inv.args.find("headers");
  if (it == inv.args.end() || it->is_null()) return out;
  const auto bad = [&] {
    return std::unexpected(
        invalid_args("headers", inv.command, wrong_type(*it, "a sequence of [name, value] pairs")));
  };
  if (!it->is_array()) return bad();
  for (const auto &pair : *it) {
    // The order of these tests matters: the array type and the size of two are settled before
    // pair[0] and pair[1] are touched, since indexing a const json array past its end is
    // undefined.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) return bad();
    out.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return out;
}

// Reads `body` into the request: absent or null, {text}, {base64} or {form: [...]}.
std::expected<void, std::string> body_arg(const invocation &inv, request &r) {
  const auto it = inv.args.find("body");
  if (it == inv.args.end() || it->is_null()) return {};
  const auto bad = [&](std::string_view expected) {
    return std::unexpected(invalid_args("body", inv.command, wrong_type(*it, expected)));
  };
  if (!it->is_object()) return bad("a body {text}, {base64} or {form}");
  const json &body = *it;
  // The keys are tried in the order text, base64, form, and the first of the right type wins:
  // {text, form} sends the text. A key of the wrong type is passed over, not rejected on the spot.
  if (const auto text = body.find("text"); text != body.end() && text->is_string()) {
    r.body = text->get<std::string>();
    return {};
  }
  if (const auto b64 = body.find("base64"); b64 != body.end() && b64->is_string()) {
    auto bytes = base64_decode(b64->get_ref<const std::string &>());
    if (!bytes) return std::unexpected(invalid_args("body", inv.command, "invalid base64"));
    r.body = std::move(*bytes);
    return {};
  }
  const auto form = body.find("form");
  if (form == body.end() || !form->is_array()) return bad("a body {text}, {base64} or {form}");
  // Parts gather in a local list and reach the request only once each has been read, so a bad part
  // leaves `r.form` untouched.
  std::vector<form_part> parts;
  for (const auto &p : *form) {
    const auto text_of = [&p](const char *key) -> std::optional<std::string> {
      const auto v = p.find(key);
      if (v == p.end() || !v->is_string()) return std::nullopt;
      return v->get<std::string>();
    };
    const auto name = p.is_object() ? text_of("name") : std::nullopt;
    if (!name) return bad("form parts {name, value} or {name, base64, filename?, type?}");
    form_part part{.name = *name, .data = {}};
    // `value` wins when a part has both `value` and `base64`. The file name and type are looked at
    // only for a base64 part; beside a `value` they are ignored.
    if (auto value = text_of("value")) {
      part.data = std::move(*value);
    } else if (auto b64 = text_of("base64")) {
      auto bytes = base64_decode(*b64);
      if (!bytes) return std::unexpected(invalid_args("body", inv.command, "invalid base64"));
      part.data = std::move(*bytes);
      part.filename = text_of("filename");
      part.type = text_of("type");
    } else {
      return bad("form parts {name, value} or {name, base64, filename?, type?}");
    }
    parts.push_back(std::move(part));
  }
  r.form = std::move(parts);
  return {};
}

json head_json(const response_head &head, const std::string &body_url) {
  json headers = json::array();
  for (const auto &[name, value] : head.headers) headers.push_back({name, latin1_to_utf8(value)});
  json out = {{"status", head.status},
              {"statusText", latin1_to_utf8(head.status_text)},
              {"headers", std::move(headers)},
              {"url", head.url},
              {"redirected", head.redirected}};
  // A body that came along with the head goes inline and is marked done, so the page has nothing
  // left to read. Otherwise `bodyUrl` names the stream if one is served, and with neither key the
  // page is left with fetch_read_body.
  if (head.body) {
    out["body"] = {{"data", base64_encode(head.body->bytes)}, {"done", true}};
  } else if (!body_url.empty()) {
    out["bodyUrl"] = body_url;
  }
  return out;
}

// Gives the cookie directory used when the options name none. XDG_DATA_HOME counts only as an
// absolute path, as relative ones are to be ignored under the XDG rules; with HOME=/home/u and the
// identifier "demo" the result is /home/u/.local/share/demo/http.
std::filesystem::path default_cookie_dir(const context &ctx) {
  namespace fs = std::filesystem;
  fs::path data;
  if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    data = xdg;
  } else {
    const char *home = std::getenv("HOME");
    data = fs::path(home != nullptr ? home : "/tmp") / ".local/share";
  }
  return data / ctx.identifier / "http";
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Four characters for each group of three bytes, begun ones included: 4 bytes give (4 + 2) / 3 *
  // 4 = 8. The loop and the tail below write exactly this many, which is why `o` needs no bounds
  // check.
  out.resize((bytes.size() + 2) / 3 * 4);
  const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
  char *o = out.data();
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    *o++ = alphabet[v >> 18];
    *o++ = alphabet[(v >> 12) & 63];
    *o++ = alphabet[(v >> 6) & 63];
    *o++ = alphabet[v & 63];
  }
  // One left-over byte gives two characters and "==", two give three and "=". For "M" (0x4D) v is
  // 0x4D0000, whose top sextets are 19 and 16, hence "TQ==".
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (rest == 2 ? std::uint32_t{in[i + 1]} << 8 : 0);
    *o++ = alphabet[v >> 18];
    *o++ = alphabet[(v >> 12) & 63];
    *o++ = rest == 2 ? alphabet[(v >> 6) & 63] : '=';
    *o++ = '=';
  }
  return out;
}

// Decodes strictly: whole groups of four, no white space, padding only at the very end. Empty text
// decodes to an empty string, which is a success and not the nullopt of malformed input.
std::optional<std::string> base64_decode(std::string_view text) {
  static const auto table = [] {
    std::array<int, 256> t{};
    // -1 marks bytes outside the alphabet, '=' among them, so a misplaced '=' fails in the lookup
    // below like any foreign character.
    t.fill(-1);
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = i;
    return t;
  }();
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + static_cast<std::size_t>(k)];
      // Padding is accepted only in the last two places of the last group. It counts as zero bits,
      // and `pad` remembers how many output bytes to leave out.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return std::nullopt;  // data after padding
      v[k] = table[static_cast<unsigned char>(c)];
      if (v[k] < 0) return std::nullopt;
    }
    const std::uint32_t n = (static_cast<std::uint32_t>(v[0]) << 18) |
                            (static_cast<std::uint32_t>(v[1]) << 12) |
                            (static_cast<std::uint32_t>(v[2]) << 6) | static_cast<std::uint32_t>(v[3]);
    // Each '=' drops one of the three bytes: "TQ==" has the values 19, 16, 0, 0, so n is 0x4D0000,
    // pad is 2 and only 0x4D is written.
    out.push_back(static_cast<char>(n >> 16));
    if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xFF));
  }
  return out;
}

plugin::plugin(client_options options) : m_options(std::move(options)) {}
plugin::~plugin() = default;

// Opens a request and answers with its id, which the page then hands to the send, read and cancel
// commands. The arguments are all read before the engine is touched, so a bad call neither starts
// it nor opens anything.
void plugin::fetch(const context &ctx, invocation &inv, const url_scope *scope) {
  request r;
  auto url = string_arg(inv.args, "url", inv.command);
  if (!url) return inv.reply.reject(url.error());
  r.url = std::move(*url);
  if (const auto method = inv.args.find("method"); method != inv.args.end() && !method->is_null()) {
    if (!method->is_string())
      return inv.reply.reject(invalid_args("method", inv.command, wrong_type(*method, "a string")));
    r.method = method->get<std::string>();
  }
  auto headers = headers_arg(inv);
  if (!headers) return inv.reply.reject(headers.error());
  r.headers = std::move(*headers);
  if (auto body = body_arg(inv, r); !body) return inv.reply.reject(body.error());
  if (scope != nullptr) r.scope = *scope;  // no scope: every address is refused
  // The calling window owns the request; send, read_body and cancel pass their own window next to
  // the id for the engine to go by.
  r.owner = inv.window;

  // The engine starts with the first valid fetch. If that fails, `m_engine` stays null and the
  // next fetch tries again. The cookie directory is filled in on a copy of the options, here
  // because `ctx` is first at hand here.
  if (!m_engine) {
    client_options options = m_options;
    if (options.cookie_dir.empty()) options.cookie_dir = default_cookie_dir(ctx);
    auto started = engine::start(std::move(options));
    if (!started) return inv.reply.reject(started.error());
    m_engine = std::move(*started);
  }
  auto id = m_engine->open(std::move(r));
  if (!id) return inv.reply.reject(id.error());
  inv.reply.resolve(*id);
}

void plugin::send(invocation &inv) {
  auto id = rid_arg(inv);
  if (!id) return inv.reply.reject(id.error());
  // With no engine, no fetch has opened a request yet, so no id can be valid.
  if (!m_engine) return inv.reply.reject(fmt::format("no open request {}", *id));
  std::string body_url = m_body_urls.empty() ? std::string() : m_body_urls + std::to_string(*id);
  // The callback may run after this call has returned, so it holds its own copies of the reply and
  // the address and nothing of `inv`.
  m_engine->send(*id, inv.window, [reply = inv.reply, body_url](outcome<response_head> head) {
    if (!head) return reply.reject(head.error());
    reply.resolve(head_json(*head, body_url));
  });
}

// Answers one piece of at most `read_chunk` bytes; the page calls again until `done` is true.
void plugin::read_body(invocation &inv) {
  auto id = rid_arg(inv);
  if (!id) return inv.reply.reject(id.error());
  if (!m_engine) return inv.reply.reject(fmt::format("no open request {}", *id));
  m_engine->read(*id, inv.window, read_chunk, [reply = inv.reply](outcome<body_piece> piece) {
    if (!piece) return reply.reject(piece.error());
    // Written out here: the body's text is the bulk of the answer and is copied once.
    reply.resolve(raw_json(fmt::format(R"({{"data":"{}","done":{}}})", base64_encode(piece->bytes),
                                       piece->end ? "true" : "false")));
  });
}

// Serves both fetch_cancel and fetch_cancel_body. It resolves even when no engine was ever
// started; only an unusable `rid` is rejected.
void plugin::cancel(invocation &inv) {
  auto id = rid_arg(inv);
  if (!id) return inv.reply.reject(id.error());
  if (m_engine) m_engine->cancel(*id, inv.window);
  inv.reply.resolve(nullptr);
}

// The ids were held by the page's script, so after a reset nobody is left to read or cancel that
// window's requests; they are dropped by owner instead.
void plugin::page_reset(std::string_view window) {
  if (m_engine) m_engine->drop_owner(std::string(window));
}

void install(builder &b, client_options options) {
  // Each handler below holds a copy of this pointer, so the plugin lives as long as the registered
  // commands do.
  auto p = std::make_shared<plugin>(std::move(options));
  b.command("plugin:http|fetch", [p](app &a, invocation &inv, const url_scope *scope) {
    // Runs before the fetch so that the body address is in place by the time the page sends the
    // request. Later calls return early once the address is set.
    serve_bodies(a, p);
    p->fetch(a.ctx(), inv, scope);
  });
  b.command("plugin:http|fetch_send", [p](app &, invocation &inv, const url_scope *) { p->send(inv); });
  b.command("plugin:http|fetch_read_body",
            [p](app &, invocation &inv, const url_scope *) { p->read_body(inv); });
  b.command("plugin:http|fetch_cancel", [p](app &, invocation &inv, const url_scope *) { p->cancel(inv); });
  b.command("plugin:http|fetch_cancel_body",
            [p](app &, invocation &inv, const url_scope *) { p->cancel(inv); });
  b.on_page_reset([p](app &, std::string_view window) { p->page_reset(window); });
}

}  // namespace shell::http
