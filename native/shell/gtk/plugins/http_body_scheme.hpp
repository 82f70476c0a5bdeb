#pragma once

#include <memory>

#include "shell/app.hpp"
#include "shell/http_client.hpp"

namespace shell::http {

// Main thread, once the event loop runs: registers the body streams of `p` on the app's web
// context (the first call only) and has its `fetch_send` answers name them in `bodyUrl`.
void serve_bodies(app &a, const std::shared_ptr<plugin> &p);

}  // namespace shell::http
