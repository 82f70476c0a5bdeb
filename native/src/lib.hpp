#pragma once

#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/context.hpp"

namespace app {

class runtime;

// The whole start-up (main thread): registers the shell's items, builds the context on its
// own 8 MiB thread, builds and runs the shell. Answers the process's exit code; fatal
// start-up failures are written to standard error and answer 101.
int run(int argc, char **argv);

// For programs that measure or drive start-up (benchmarks, tests): a script put into every
// page and whether the pages' console lines go to standard output.
struct run_options {
  std::string page_script;
  bool console_to_stdout = false;
};
int run(int argc, char **argv, const run_options &options);

// The setup hook: finishes start-up once "main" exists. Main thread, once; never fails.
void setup_app(shell::app &app, runtime &rt);

// Called in the running instance with what a second start handed over. Main thread.
void on_second_instance(shell::app &app, const std::vector<std::string> &args, const std::string &cwd);

// Shows, un-minimises and focuses "main" (each failure ignored), then sends `window://shown`
// to it. Nothing when there is no "main". Main thread.
void show_main_window(shell::app &app);

// Hands every `trx` request to the offline store's request thread; returns at once.
void trx_protocol_handler(shell::app &app, shell::scheme_request request, shell::scheme_responder reply);

// The body of the context thread.
[[nodiscard]] shell::context context_thread_main();

// The one argument start-up reads: exactly "--minimised", anywhere in the list.
[[nodiscard]] bool started_minimised(const std::vector<std::string> &args);

}  // namespace app
