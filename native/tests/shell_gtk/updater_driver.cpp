// A shell with the real context and the updater, pointed at a test's loopback server: its
// page checks, downloads and installs the update, then asks for a restart. Reports go to
// standard output as "E2E {json}" lines.
//   updater_driver <endpoint> <pubkey setting> <ca file> <resolve entry> <data folder>
#include <cstdio>
#include <filesystem>

#include "config/context.hpp"
#include "platform/installer.hpp"
#include "shell/app.hpp"
#include "shell/updater.hpp"

namespace {

constexpr const char *page = R"js(
(async () => {
  const invoke = async (cmd, args) => {
    const r = JSON.parse(await window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd, args })));
    if ('ok' in r) return r.ok;
    throw r.err;
  };
  const report = (k, v) => invoke('report', { k, v });
  // The app's own page installs its event dispatcher too: see every event first.
  const events = [];
  let pageDispatch = null;
  Object.defineProperty(window, '__shell_event', {
    configurable: true,
    get: () => (m) => { if (m.event === 'updater://download') events.push(m.payload); if (pageDispatch) pageDispatch(m); },
    set: (f) => { pageDispatch = f; },
  });
  try {
    await invoke('plugin:event|listen', { event: 'updater://download' });
    const update = await invoke('plugin:updater|check', {});
    await report('update', update);
    await invoke('plugin:updater|download_and_install', { rid: update.rid, channel: 7 });
    await report('events', events);
    await report('again', await invoke('plugin:updater|install', { rid: update.rid }).catch((e) => e));
    await invoke('plugin:resources|close', { rid: update.rid });
    await report('released', await invoke('plugin:updater|install', { rid: update.rid }).catch((e) => e));
    await invoke('plugin:process|restart', {});
  } catch (e) {
    await report('error', String(e));
  }
})();
)js";

}  // namespace

int main(int argc, char **argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: updater_driver endpoint pubkey ca resolve data\n");
    return 2;
  }
  const std::filesystem::path data = argv[5];
  shell::context ctx = app_config::build_app_context();
  ctx.plugins["updater"]["endpoints"] = nlohmann::json::array({argv[1]});
  ctx.plugins["updater"]["pubkey"] = argv[2];

  shell::update_transport_options transport;
  transport.ca_file = argv[3];
  transport.resolve = {argv[4]};
  platform::folder_installer_options install;
  install.root = data / "install";
  install.program = "program";
  shell::updater_options options;
  options.download_dir = data / "updates";
  options.installer = platform::make_folder_installer(install);
  options.transport = shell::make_curl_transport(transport);

  shell::builder builder;
  builder.args({argv[0], "--restarted-with", "these arguments"});
  auto updater = shell::register_updater(builder, options);
  builder.process()
      .setup([](shell::app &a) { (void)a.show_window("main"); })
      .invoke_handler([](shell::app &a, shell::invocation &inv) {
        if (inv.command != "report") return false;
        std::printf("E2E %s\n", inv.args.dump().c_str());
        std::fflush(stdout);
        if (inv.args.value("k", "") == "error") a.exit(4);
        inv.reply.resolve(nullptr);
        return true;
      })
      .page_script(page);
  auto built = builder.build(std::move(ctx));
  if (!built) {
    std::fprintf(stderr, "%s\n", built.error().c_str());
    return 2;
  }
  const int code = (*built)->run();
  updater->stop();
  return code == 0 ? 3 : code;  // a restart never comes back here
}
