#include "host/http_host.hpp"

#include <cstdio>
#include <cstring>
#include <exception>
#include <fmt/format.h>
#include <string_view>

#include <libsoup/soup.h>

#include "assets/asset_table.hpp"
#include "lib/dispatch.hpp"
#include "lib/transport.hpp"

namespace host {
namespace {

struct Server {
  SoupServer* soup = nullptr;
  std::uint16_t port = 0;
  GMainContext* context = nullptr;
};

// Allowed only from our own address, so that a web page elsewhere that resolves
// its own name to 127.0.0.1 (DNS rebinding) is not answered.
bool own_host(const Server& server, const char* host) {
  if (!host) return false;
  std::string_view h(host);
  return h == fmt::format("127.0.0.1:{}", server.port) || h == fmt::format("localhost:{}", server.port);
}

bool own_origin(const Server& server, const char* origin) {
  std::string_view o(origin);
  return o == fmt::format("http://127.0.0.1:{}", server.port) || o == fmt::format("http://localhost:{}", server.port);
}

void respond_text(SoupServerMessage* msg, guint status, std::string_view text) {
  soup_server_message_set_status(msg, status, nullptr);
  soup_server_message_set_response(msg, "text/plain; charset=utf-8", SOUP_MEMORY_COPY, text.data(), text.size());
}

// The largest request body taken: a whole clip's JSON is a few tens of
// megabytes. Past it a body is refused before any room is reserved for it.
constexpr std::int64_t largest_body = std::int64_t{256} << 20;
constexpr std::string_view body_too_large = "request body too large: at most 256 MiB";

// The server's callbacks run inside C frames that an exception must never
// cross: a failure is answered, or dropped where nothing can be answered.
template <class Function>
void without_throwing(SoupServerMessage* msg, Function&& function) noexcept {
  try {
    function();
  } catch (const std::exception& error) {
    if (msg) {
      try {
        respond_text(msg, 500, fmt::format("the host failed: {}", error.what()));
      } catch (...) {
        soup_server_message_set_status(msg, 500, nullptr);
      }
    }
  } catch (...) {
    if (msg) soup_server_message_set_status(msg, 500, nullptr);
  }
}

struct PendingReply {
  SoupServerMessage* msg;
  bool ok;
  std::string json;
};

// The body takes the text over instead of copying it: a recording read back
// as Base64 is ten megabytes and more.
void append_owned(SoupMessageBody* body, std::string text) {
  auto* owned = new std::string(std::move(text));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
  soup_message_body_append_bytes(body, bytes);
  g_bytes_unref(bytes);
}

gboolean deliver_reply(gpointer data) {
  auto* pending = static_cast<PendingReply*>(data);
  without_throwing(pending->msg, [&] {
    soup_server_message_set_status(pending->msg, pending->ok ? 200 : 400, nullptr);
    soup_message_headers_set_content_type(soup_server_message_get_response_headers(pending->msg), "application/json",
                                          nullptr);
    append_owned(soup_server_message_get_response_body(pending->msg), std::move(pending->json));
  });
  soup_server_message_unpause(pending->msg);
  g_object_unref(pending->msg);
  delete pending;
  return G_SOURCE_REMOVE;
}

// A request body is gathered into one text as its pieces arrive. Left to
// itself the server would grow a byte array through every doubling and hand
// that over; a whole clip is tens of megabytes of JSON.
constexpr const char* kBodyKey = "quorvelle-request-body";

struct RequestBody {
  std::string text;
  // Past `largest_body`, or more than the memory at hand: the text is
  // dropped and the request answered with 413.
  bool refused = false;

  void refuse() noexcept {
    refused = true;
    std::string().swap(text);
  }
};

// Answers at once, before the announced body is read: the server reads a
// body to its end before any answer, and a client announcing a gigabyte and
// sending nothing would wait for good. The connection is taken over from
// the server, answered and closed.
void refuse_announced_body(SoupServerMessage* msg) {
  GIOStream* stream = soup_server_message_steal_connection(msg);
  if (!stream) return;
  std::string reply = fmt::format(
      "HTTP/1.1 413 Payload Too Large\r\nConnection: close\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "Content-Length: {}\r\n\r\n{}",
      body_too_large.size(), body_too_large);
  gsize written = 0;
  // A client that has gone makes the write fail; it is closed all the same.
  (void)g_output_stream_write_all(g_io_stream_get_output_stream(stream), reply.data(), reply.size(), &written,
                                  nullptr, nullptr);
  (void)g_io_stream_close(stream, nullptr, nullptr);
  g_object_unref(stream);
}

void on_got_headers(SoupServerMessage* msg, gpointer data) {
  without_throwing(nullptr, [&] {
    auto* body = static_cast<RequestBody*>(data);
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
    if (soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH) return;
    std::int64_t announced = soup_message_headers_get_content_length(headers);
    if (announced > largest_body) {
      body->refuse();
      refuse_announced_body(msg);
      return;
    }
    try {
      lib::reserve_body(body->text, announced);
    } catch (const std::bad_alloc&) {
      // The room is only reserved ahead; the pieces may still fit as they come.
    }
  });
}

void on_got_chunk(SoupServerMessage*, GBytes* chunk, gpointer data) {
  auto* body = static_cast<RequestBody*>(data);
  if (body->refused) return;
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk, &size));
  if (!bytes) return;
  // A chunked body announces no length: it is counted as it comes.
  if (body->text.size() + size > static_cast<std::size_t>(largest_body)) {
    body->refuse();
    return;
  }
  try {
    body->text.append(bytes, size);
  } catch (...) {
    body->refuse();
  }
}

void on_request_started(SoupServer*, SoupServerMessage* msg, gpointer) {
  without_throwing(nullptr, [&] {
    // libsoup 3.2 never closes a kept-alive connection once the client has
    // closed it while idle (fixed in 3.3): one socket would leak with every
    // client. Each connection is closed after its answer instead.
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection", "close");
    soup_message_body_set_accumulate(soup_server_message_get_request_body(msg), FALSE);
    auto* body = new RequestBody;
    g_object_set_data_full(G_OBJECT(msg), kBodyKey, body, [](gpointer data) { delete static_cast<RequestBody*>(data); });
    g_signal_connect(msg, "got-headers", G_CALLBACK(on_got_headers), body);
    g_signal_connect(msg, "got-chunk", G_CALLBACK(on_got_chunk), body);
  });
}

RequestBody* request_body(SoupServerMessage* msg) {
  return static_cast<RequestBody*>(g_object_get_data(G_OBJECT(msg), kBodyKey));
}

void handle_ipc(Server& server, SoupServerMessage* msg, std::string_view command) {
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
  const char* content_type = soup_message_headers_get_content_type(headers, nullptr);
  RequestBody* body = request_body(msg);
  auto payload = lib::payload_from_body(content_type, body ? std::move(body->text) : std::string());
  if (!payload) {
    respond_text(msg, 415, "commands take a JSON or byte body");
    return;
  }

  // Made before the call, so that the answer, which may come from any worker,
  // only moves its text in: nothing can fail on the way back to the loop.
  auto* pending = new PendingReply{msg, false, std::string()};
  soup_server_message_pause(msg);
  g_object_ref(msg);
  GMainContext* context = server.context;
  try {
    lib::dispatch(command, std::move(*payload), lib::Caller{}, [pending, context](bool ok, std::string json) {
      pending->ok = ok;
      pending->json = std::move(json);
      // The server is driven from its own loop.
      g_main_context_invoke(context, deliver_reply, pending);
    });
  } catch (...) {
    delete pending;
    soup_server_message_unpause(msg);
    g_object_unref(msg);
    throw;
  }
}

// The same table and lookup as the window: a path outside the table is
// answered with the page.
void serve_asset(SoupServerMessage* msg, std::string_view path) {
  auto served = assets::serve(assets::embedded_assets(), path);
  if (!served) {
    respond_text(msg, 404, "not found");
    return;
  }
  std::string type(served->content_type);
  soup_server_message_set_status(msg, 200, nullptr);
  soup_message_headers_set_content_type(soup_server_message_get_response_headers(msg), type.c_str(), nullptr);
  append_owned(soup_server_message_get_response_body(msg), std::move(served->body));
}

void route_request(Server& server, SoupServerMessage* msg, const char* path) {
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
  if (!own_host(server, soup_message_headers_get_one(headers, "Host"))) {
    respond_text(msg, 421, "unknown host");
    return;
  }
  if (const char* origin = soup_message_headers_get_one(headers, "Origin"); origin && !own_origin(server, origin)) {
    respond_text(msg, 403, "foreign origin");
    return;
  }
  std::string_view route(path);
  const char* method = soup_server_message_get_method(msg);
  if (route.starts_with("/ipc/")) {
    if (std::strcmp(method, "POST") != 0) {
      respond_text(msg, 405, "commands are called with POST");
      return;
    }
    if (auto refusal = lib::bridge_header_refusal(soup_message_headers_get_one(headers, lib::bridge_header))) {
      respond_text(msg, 403, *refusal);
      return;
    }
    if (RequestBody* body = request_body(msg); body && body->refused) {
      respond_text(msg, 413, body_too_large);
      return;
    }
    char* decoded = g_uri_unescape_string(path + 5, nullptr);
    std::string command = decoded ? decoded : "";
    g_free(decoded);
    handle_ipc(server, msg, command);
    return;
  }
  if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) {
    respond_text(msg, 405, "assets are fetched with GET");
    return;
  }
  serve_asset(msg, route);
}

void handle_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer user_data) {
  without_throwing(msg, [&] { route_request(*static_cast<Server*>(user_data), msg, path); });
}

}  // namespace

int run(const Options& options) {
  static Server server;  // lives until the process ends, like the loop
  server.context = g_main_context_default();
  server.soup = soup_server_new("server-header", "quorvelle-host", nullptr);
  soup_server_add_handler(server.soup, nullptr, handle_request, &server, nullptr);
  g_signal_connect(server.soup, "request-started", G_CALLBACK(on_request_started), nullptr);

  GError* error = nullptr;
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, options.port);
  g_object_unref(loopback);
  gboolean listening = soup_server_listen(server.soup, address, static_cast<SoupServerListenOptions>(0), &error);
  g_object_unref(address);
  if (!listening) {
    std::fprintf(stderr, "quorvelle-host: cannot listen on 127.0.0.1:%u: %s\n", options.port, error->message);
    g_error_free(error);
    return 1;
  }

  GSList* uris = soup_server_get_uris(server.soup);
  if (uris) server.port = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));

  std::printf("listening on http://127.0.0.1:%u\n", server.port);
  std::fflush(stdout);

  GMainLoop* loop = g_main_loop_new(server.context, FALSE);
  g_main_loop_run(loop);
  return 0;
}

}  // namespace host
