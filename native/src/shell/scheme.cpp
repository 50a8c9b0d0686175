// The app's own scheme: the embedded assets and the bridge transport.
//
// Pages of other origins cannot load the scheme at all (the window registers
// it as display-isolated); behind that, every call that does not come from
// the app's own page is still refused here, from its headers alone, before
// anything runs and before its body is touched. The app's own requests carry
// no Origin; a foreign frame's CORS requests carry its origin. Its no-cors
// requests, form posts and navigations carry no Origin either, but they cannot
// carry the bridge header that the app's bridge client sends.

#include <cstring>
#include <fmt/format.h>
#include <string>

#include <libsoup/soup.h>

#include "assets/asset_table.hpp"
#include "core/json_writer.hpp"
#include "lib/dispatch.hpp"
#include "lib/transport.hpp"
#include "shell/application.hpp"
#include "shell/gobject.hpp"

namespace shell {
namespace {

void finish(WebKitURISchemeRequest* request, int status, std::string_view content_type, std::string body) {
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes))));
  g_bytes_unref(bytes);
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  std::string type(content_type);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void refuse(const Application& app, WebKitURISchemeRequest* request, int status, std::string_view reason) {
  app.note("refused", fmt::format("{} {}", reason, webkit_uri_scheme_request_get_uri(request)));
  finish(request, status, "application/json", core::json_quote(reason));
}

// Only for a call already known to come from the app's own page. WebKitGTK
// 2.50 ends the process when asked for a body that holds a Blob (it resolves
// the Blob where no Blob registry exists), so the bridge guard reads such
// bodies in the page; what arrives here are bytes the engine holds in memory
// (it refuses to send a stream body), and this read never waits. The guard can
// go once the engine hands custom schemes Blob bodies as bytes.
std::string read_body(WebKitURISchemeRequest* request) {
  std::string body;
  auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return body;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (headers && soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
    lib::reserve_body(body, soup_message_headers_get_content_length(headers));
  }
  char buffer[65536];
  for (;;) {
    gssize count = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, nullptr);
    if (count <= 0) break;
    body.append(buffer, static_cast<size_t>(count));
  }
  return body;
}

struct PendingAnswer {
  WebKitURISchemeRequest* request;  // one reference, dropped once answered
  const Application* app;
  std::string command;
  bool ok;
  std::string json;
};

// Requests are finished on the main thread, where the web view lives.
gboolean deliver_answer(gpointer data) {
  auto* pending = static_cast<PendingAnswer*>(data);
  pending->app->note("answer", fmt::format("{} {} {}", pending->command, pending->ok ? "ok" : "error", pending->json));
  finish(pending->request, pending->ok ? 200 : 400, "application/json", std::move(pending->json));
  g_object_unref(pending->request);
  delete pending;
  return G_SOURCE_REMOVE;
}

void call_command(Application& app, WebKitURISchemeRequest* request, std::string_view encoded_name) {
  char* decoded = g_uri_unescape_string(std::string(encoded_name).c_str(), nullptr);
  if (!decoded) {
    refuse(app, request, 400, "malformed command name");
    return;
  }
  std::string command(decoded);
  g_free(decoded);
  if (!app.handler) {
    finish(request, 400, "application/json", core::json_quote(lib::command_not_found(command)));
    return;
  }

  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* content_type = headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;
  auto payload = lib::payload_from_body(content_type, read_body(request));
  if (!payload) {
    refuse(app, request, 415, "commands take a JSON or byte body");
    return;
  }

  if (app.trace) {
    const std::string& text = payload->is_raw() ? std::string("(bytes)") : payload->json_text();
    app.note("call", fmt::format("{} {}", command, std::string_view(text).substr(0, 300)));
  }
  g_object_ref(request);
  lib::Caller caller{app.handle, "main", true};
  app.handler(command, std::move(*payload), std::move(caller),
              [request, &app, command](bool ok, std::string json) {
                auto* pending = new PendingAnswer{request, &app, command, ok, std::move(json)};
                g_main_context_invoke(nullptr, deliver_answer, pending);
              });
}

void serve_asset(const Application& app, WebKitURISchemeRequest* request, const char* path) {
  auto served = assets::serve(*app.context->assets, path && *path ? path : "/");
  if (!served) {
    finish(request, 404, "text/plain", "not found");
    return;
  }
  finish(request, 200, served->content_type, std::move(served->body));
}

}  // namespace

void handle_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& app = *static_cast<Application*>(data);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  if (origin && std::string_view(origin) != app_origin) {
    refuse(app, request, 403, "foreign origin");
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  std::string_view verb = method ? method : "GET";
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string_view route = path ? path : "";
  if (route.starts_with("/ipc/")) {
    if (verb != "POST") {
      refuse(app, request, 405, "commands are called with POST");
      return;
    }
    if (auto refusal = lib::bridge_header_refusal(soup_message_headers_get_one(headers, lib::bridge_header))) {
      refuse(app, request, 403, *refusal);
      return;
    }
    call_command(app, request, route.substr(5));
    return;
  }
  if (verb != "GET") {
    refuse(app, request, 405, "assets are fetched with GET");
    return;
  }
  serve_asset(app, request, path);
}

}  // namespace shell
