// Events between pages: listening, unlistening and emitting to every page or to one window's.
#include "shell/args.hpp"

#include "app_impl.hpp"
#include "plugins/builtin.hpp"

namespace shell::plugins {

using nlohmann::json;

namespace {

// An event's payload, moved out of the call's arguments; null when there is none.
json take_payload(invocation &inv) {
  // Moving leaves a hollow value in `inv.args`, so the payload can be taken only once per call. An
  // absent key and an explicit null look the same to listeners.
  const auto it = inv.args.find("payload");
  return it == inv.args.end() ? json(nullptr) : std::move(*it);
}

}  // namespace

// Each handler answers exactly once: a failed check rejects and returns at once, and the resolve
// is the last step.
void add_event_commands(command_map &commands) {
  const auto add = adder(commands);
  add("plugin:event|listen", [](app &a, invocation &inv, const url_scope *) {
    auto event = string_arg(inv.args, "event", inv.command);
    if (!event) return inv.reply.reject(event.error());
    auto *rec = a.internals().find(inv.window);
    if (rec == nullptr) return inv.reply.reject("window not found");
    // The counter belongs to the app and starts at 1, so ids do not repeat between windows or
    // events: if one page gets 1, the next listen from another page gets 2.
    const auto id = a.internals().next_listener++;
    rec->listeners[*event].insert(id);
    inv.reply.resolve(id);
  });
  add("plugin:event|unlisten", [](app &a, invocation &inv, const url_scope *) {
    auto event = string_arg(inv.args, "event", inv.command);
    if (!event) return inv.reply.reject(event.error());
    auto id = arg(inv.args, "id", inv.command);
    if (!id) return inv.reply.reject(id.error());
    // Checked before `get` below, which would otherwise convert a fraction such as 1.5 silently
    // and throw on a string.
    if (!(*id)->is_number_unsigned() && !(*id)->is_number_integer())
      return inv.reply.reject(invalid_args("id", inv.command, wrong_type(**id, "u32")));
    // A window, event or id that is not found is no error: the call still resolves with null, so
    // unlistening twice is harmless.
    if (auto *rec = a.internals().find(inv.window)) {
      const auto it = rec->listeners.find(*event);
      if (it != rec->listeners.end()) {
        it->second.erase((*id)->get<std::uint64_t>());
        // Removing the last id also drops the event's entry, so names no longer listened to do not
        // pile up.
        if (it->second.empty()) rec->listeners.erase(it);
      }
    }
    inv.reply.resolve(nullptr);
  });
  add("plugin:event|emit", [](app &a, invocation &inv, const url_scope *) {
    auto event = string_arg(inv.args, "event", inv.command);
    if (!event) return inv.reply.reject(event.error());
    a.internals().emit_all(*event, take_payload(inv));
    inv.reply.resolve(nullptr);
  });
  add("plugin:event|emit_to", [](app &a, invocation &inv, const url_scope *) {
    // The target is checked first, so a call lacking both arguments is rejected for `target`.
    auto target = string_arg(inv.args, "target", inv.command);
    if (!target) return inv.reply.reject(target.error());
    auto event = string_arg(inv.args, "event", inv.command);
    if (!event) return inv.reply.reject(event.error());
    a.internals().emit_to(*target, *event, take_payload(inv));
    inv.reply.resolve(nullptr);
  });
}

}  // namespace shell::plugins
