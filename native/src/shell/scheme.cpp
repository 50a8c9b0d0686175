// The app's own scheme: the embedded assets and the bridge transport.
//
// Pages of other origins cannot load the scheme (the window registers it as
// display-isolated), except by a synchronous XMLHttpRequest, which WebKitGTK
// 2.50 lets through to this handler, with the page's Origin. So every call
// that does not come from the app's own page is refused here, from its
// headers alone, before anything runs and before its body (which may hold a
// Blob the engine cannot hand over without crashing) is touched. The app's own requests carry
// no Origin; a foreign frame's CORS requests carry its origin. Its no-cors
// requests, form posts and navigations carry no Origin either, but they cannot
// carry the bridge header that the app's bridge client sends. And a call that
// the page's bridge guard did not make itself (a script of another script
// world, a frame the guard has not reached yet) lacks the guard's key: it is
// refused from its headers too, whatever its body holds.

#include <string>

#include <fmt/format.h>
#include <libsoup/soup.h>

#include "core/glib_handle.hpp"
#include "core/json_writer.hpp"
#include "lib/dispatch.hpp"
#include "lib/transport.hpp"
#include "shell/application.hpp"

namespace shell {
namespace {

using RequestPtr = core::GObjectPtr<WebKitURISchemeRequest>;
using HeadersPtr = core::handle<SoupMessageHeaders, &soup_message_headers_unref>;

void finish(WebKitURISchemeRequest* request, lib::Response answer) {
  auto bytes = core::owned_bytes(std::move(answer.body));
  auto stream = core::GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = core::GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
  // Without headers of its own a response shows the page no Content-Type at
  // all (`headers.get` is null, a Blob's type is empty), whatever the type set
  // above; the engine takes the headers over.
  HeadersPtr headers(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
  soup_message_headers_replace(headers.get(), "Content-Type", answer.content_type.c_str());
  soup_message_headers_set_content_length(headers.get(), static_cast<goffset>(g_bytes_get_size(bytes.get())));
  webkit_uri_scheme_response_set_http_headers(response.get(), headers.release());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Only for a call already known to come from the app's own page. WebKitGTK
// 2.50 ends the process when asked for a body that holds a Blob (it resolves
// the Blob where no Blob registry exists), so the bridge guard reads such
// bodies in the page; what arrives here are bytes the engine holds in memory
// (it refuses to send a stream body), and this read never waits. The guard can
// go once the engine hands custom schemes Blob bodies as bytes. Bounded as the
// test host bounds its bodies (the engine announces no length here, so the
// bound usually holds while reading).
lib::BodyRead read_body(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  std::int64_t announced = headers && soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH
                               ? soup_message_headers_get_content_length(headers)
                               : -1;
  core::GObjectPtr<GInputStream> stream;
  bool asked = false;
  return lib::read_bounded_body(announced, [&](std::span<char> buffer) -> std::int64_t {
    if (!asked) {
      asked = true;
      stream = core::GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
    }
    if (!stream) return 0;
    return g_input_stream_read(stream.get(), buffer.data(), buffer.size(), nullptr, nullptr);
  });
}

// Requests are finished on the main thread, where the web view lives.
struct PendingAnswer {
  RequestPtr request;
  const Application* app;
  std::string command;
  bool ok = false;
  std::string json;

  void operator()() {
    app->note("answer", fmt::format("{} {} {}", command, ok ? "ok" : "error", json));
    finish(request.get(), lib::answer_response(ok, std::move(json)));
  }
};

void call_command(Application& app, WebKitURISchemeRequest* request, lib::CommandCall call) {
  if (!app.handler) {
    finish(request, lib::answer_response(false, core::json_quote(lib::command_not_found(call.command))));
    return;
  }
  if (app.trace) {
    const std::string& text = call.payload.is_raw() ? std::string("(bytes)") : call.payload.json_text();
    app.note("call", fmt::format("{} {}", call.command, std::string_view(text).substr(0, 300)));
  }
  auto* pending = new PendingAnswer{core::retain(request), &app, call.command, false, std::string()};
  lib::Caller caller{app.handle, "main", true};
  app.handler(call.command, std::move(call.payload), std::move(caller), [pending](bool ok, std::string json) {
    pending->ok = ok;
    pending->json = std::move(json);
    core::invoke_on(nullptr, std::unique_ptr<PendingAnswer>(pending));
  });
}

constexpr std::string_view own_origins[] = {app_origin};

}  // namespace

void handle_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& app = *static_cast<Application*>(data);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  auto header = [headers](const char* name) { return headers ? soup_message_headers_get_one(headers, name) : nullptr; };
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  lib::Request seen{method ? method : "GET",
                    path ? path : "",
                    header("Origin"),
                    header(lib::bridge_header),
                    headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr,
                    header(lib::guard_key_header)};
  auto route = lib::classify(
      seen, own_origins, [request] { return read_body(request); }, app.guard_key);
  if (auto* refusal = std::get_if<lib::Refusal>(&route)) {
    app.note("refused", fmt::format("{} {}", refusal->reason, webkit_uri_scheme_request_get_uri(request)));
    finish(request, lib::refusal_response(*refusal));
  } else if (auto* call = std::get_if<lib::CommandCall>(&route)) {
    call_command(app, request, std::move(*call));
  } else {
    finish(request, lib::asset_response(*app.context->assets, std::get<lib::AssetFetch>(route).path));
  }
}

}  // namespace shell
