#include "host/http_host.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <climits>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gio/gio.h>
#include <libsoup/soup.h>

#include "assets/asset_table.hpp"
#include "core/console.hpp"
#include "core/glib_handle.hpp"
#include "core/json_writer.hpp"
#include "lib/dispatch.hpp"
#include "lib/transport.hpp"

namespace host {
namespace {

// A connection that has not brought its request to the handler by then is
// closed: a client that connects and sends nothing would hold a descriptor
// for good.
constexpr guint idle_connection_seconds = 30;
// How often accepting is tried again once it has failed (out of descriptors).
constexpr guint accept_retry_milliseconds = 250;

struct Server;

// One accepted connection, until the host lets it go.
struct Connection {
  Server* server;
  GSocketConnection* stream;  // not owned: the record goes when it does
  std::uint16_t remote_port;
  guint idle_timer = 0;
  bool handled = false;
};

struct Server {
  core::GObjectPtr<SoupServer> soup;
  core::GObjectPtr<GSocket> listening;
  // Accepting failed and waits to be tried again; said once until it works.
  bool accept_waiting = false;
  // By the client's port, which tells the connections apart on 127.0.0.1.
  std::map<std::uint16_t, Connection*> connections;
  std::uint16_t port = 0;
  GMainContext* context = nullptr;
  std::string origins[2];  // the page's own, by address and by name
};

// Allowed only from our own address, so that a web page elsewhere that resolves
// its own name to 127.0.0.1 (DNS rebinding) is not answered.
bool own_host(const Server& server, const char* host) {
  if (!host) return false;
  std::string_view h(host);
  return h == fmt::format("127.0.0.1:{}", server.port) || h == fmt::format("localhost:{}", server.port);
}

void respond(SoupServerMessage* msg, lib::Response answer) {
  soup_server_message_set_status(msg, static_cast<guint>(answer.status), nullptr);
  soup_message_headers_set_content_type(soup_server_message_get_response_headers(msg), answer.content_type.c_str(),
                                        nullptr);
  soup_message_body_append_bytes(soup_server_message_get_response_body(msg),
                                 core::owned_bytes(std::move(answer.body)).get());
}

void refuse(SoupServerMessage* msg, int status, std::string reason) {
  respond(msg, lib::refusal_response({status, std::move(reason)}));
}

// The server's callbacks run inside C frames that an exception must never
// cross: a failure is answered, or dropped where nothing can be answered.
template <class Function>
void without_throwing(SoupServerMessage* msg, Function&& function) noexcept {
  try {
    function();
  } catch (const std::exception& error) {
    if (msg) {
      try {
        refuse(msg, 500, fmt::format("the host failed: {}", error.what()));
      } catch (...) {
        soup_server_message_set_status(msg, 500, nullptr);
      }
    }
  } catch (...) {
    if (msg) soup_server_message_set_status(msg, 500, nullptr);
  }
}

// The server is driven from its own loop, where the answer is delivered.
struct PendingReply {
  core::GObjectPtr<SoupServerMessage> msg;
  bool ok = false;
  std::string json;

  void operator()() {
    without_throwing(msg.get(), [&] { respond(msg.get(), lib::answer_response(ok, std::move(json))); });
    soup_server_message_unpause(msg.get());
  }
};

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
  core::GObjectPtr<GIOStream> stream(soup_server_message_steal_connection(msg));
  if (!stream) return;
  lib::Response answer = lib::refusal_response({413, std::string(lib::body_too_large)});
  std::string reply = fmt::format(
      "HTTP/1.1 413 Payload Too Large\r\nConnection: close\r\nContent-Type: {}\r\nContent-Length: {}\r\n\r\n{}",
      answer.content_type, answer.body.size(), answer.body);
  gsize written = 0;
  // A client that has gone makes the write fail; it is closed all the same.
  (void)g_output_stream_write_all(g_io_stream_get_output_stream(stream.get()), reply.data(), reply.size(), &written,
                                  nullptr, nullptr);
  (void)g_io_stream_close(stream.get(), nullptr, nullptr);
}

void on_got_headers(SoupServerMessage* msg, gpointer data) {
  without_throwing(nullptr, [&] {
    auto* body = static_cast<RequestBody*>(data);
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
    if (soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH) return;
    std::int64_t announced = soup_message_headers_get_content_length(headers);
    if (announced > lib::largest_body) {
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
  if (body->text.size() + size > static_cast<std::size_t>(lib::largest_body)) {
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
    g_object_set_data_full(G_OBJECT(msg), kBodyKey, body,
                           [](gpointer data) { delete static_cast<RequestBody*>(data); });
    g_signal_connect(msg, "got-headers", G_CALLBACK(on_got_headers), body);
    g_signal_connect(msg, "got-chunk", G_CALLBACK(on_got_chunk), body);
  });
}

RequestBody* request_body(SoupServerMessage* msg) {
  return static_cast<RequestBody*>(g_object_get_data(G_OBJECT(msg), kBodyKey));
}

void call_command(Server& server, SoupServerMessage* msg, lib::CommandCall call) {
  // Made before the call, so that the answer, which may come from any worker,
  // only moves its text in: nothing can fail on the way back to the loop.
  auto* pending = new PendingReply{core::retain(msg), false, std::string()};
  soup_server_message_pause(msg);
  GMainContext* context = server.context;
  try {
    lib::dispatch(call.command, std::move(call.payload), lib::Caller{}, [pending, context](bool ok, std::string json) {
      pending->ok = ok;
      pending->json = std::move(json);
      core::invoke_on(context, std::unique_ptr<PendingReply>(pending));
    });
  } catch (...) {
    delete pending;
    soup_server_message_unpause(msg);
    throw;
  }
}

std::uint16_t port_of(GSocketAddress* address) {
  return address && G_IS_INET_SOCKET_ADDRESS(address) ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(address))
                                                      : 0;
}

// From here on the native side answers, however long its command takes.
void mark_handled(Server& server, SoupServerMessage* msg) {
  auto found = server.connections.find(port_of(soup_server_message_get_remote_address(msg)));
  if (found != server.connections.end()) found->second->handled = true;
}

void route_request(Server& server, SoupServerMessage* msg, const char* path) {
  mark_handled(server, msg);
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
  if (!own_host(server, soup_message_headers_get_one(headers, "Host"))) {
    refuse(msg, 421, "unknown host");
    return;
  }
  lib::Request seen{soup_server_message_get_method(msg), path, soup_message_headers_get_one(headers, "Origin"),
                    soup_message_headers_get_one(headers, lib::bridge_header),
                    soup_message_headers_get_content_type(headers, nullptr)};
  const std::string_view origins[] = {server.origins[0], server.origins[1]};
  auto route = lib::classify(seen, origins, [msg]() -> lib::BodyRead {
    RequestBody* body = request_body(msg);
    if (!body) return std::string();
    if (body->refused) return lib::too_large_refusal();
    return std::move(body->text);
  });
  if (auto* refusal = std::get_if<lib::Refusal>(&route)) respond(msg, lib::refusal_response(*refusal));
  else if (auto* call = std::get_if<lib::CommandCall>(&route)) call_command(server, msg, std::move(*call));
  // The same table and lookup as the window: a path outside the table is
  // answered with the page.
  else respond(msg, lib::asset_response(assets::embedded_assets(), std::get<lib::AssetFetch>(route).path));
}

void handle_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer user_data) {
  without_throwing(msg, [&] { route_request(*static_cast<Server*>(user_data), msg, path); });
}

gboolean close_idle_connection(gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  connection->idle_timer = 0;
  // Shut, not closed: the server still owns the socket and lets it go on the
  // end it then reads.
  if (!connection->handled)
    (void)g_socket_shutdown(g_socket_connection_get_socket(connection->stream), TRUE, TRUE, nullptr);
  return G_SOURCE_REMOVE;
}

void connection_gone(gpointer data, GObject*) {
  std::unique_ptr<Connection> connection(static_cast<Connection*>(data));
  if (connection->idle_timer) g_source_remove(connection->idle_timer);
  auto& known = connection->server->connections;
  if (auto found = known.find(connection->remote_port); found != known.end() && found->second == connection.get())
    known.erase(found);
}

void watch_connection(Server& server, GSocketConnection* stream, GSocketAddress* remote) {
  auto* connection = new Connection{&server, stream, port_of(remote)};
  connection->idle_timer = g_timeout_add_seconds(idle_connection_seconds, close_idle_connection, connection);
  server.connections[connection->remote_port] = connection;
  g_object_weak_ref(G_OBJECT(stream), connection_gone, connection);
}

// libsoup 3.2's own listener keeps one reference too many to every socket it
// accepts, so each connection's socket (about 345 bytes) is never freed. The
// host accepts its connections itself and hands each over as a stream, which
// the server frees with the connection.
void take_connection(Server& server, GSocket* socket) {
  auto connection = core::GObjectPtr<GSocketConnection>::adopt(g_socket_connection_factory_create_connection(socket));
  // Small answers go out at once, as from the server's own listener.
  (void)g_socket_set_option(socket, IPPROTO_TCP, TCP_NODELAY, TRUE, nullptr);
  auto local =
      core::GObjectPtr<GSocketAddress>::adopt(g_socket_connection_get_local_address(connection.get(), nullptr));
  auto remote =
      core::GObjectPtr<GSocketAddress>::adopt(g_socket_connection_get_remote_address(connection.get(), nullptr));
  // A client gone before it was seen: its connection closes when let go.
  if (!local || !remote) return;
  watch_connection(server, connection.get(), remote.get());
  core::GErrorPtr error;
  if (!soup_server_accept_iostream(server.soup.get(), G_IO_STREAM(connection.get()), local.get(), remote.get(),
                                   error.out()))
    core::print_err(fmt::format("quorvelle-host: cannot take a connection: {}", core::message(error)));
}

void watch_listening_socket(Server& server);

gboolean retry_accepting(gpointer data) {
  watch_listening_socket(*static_cast<Server*>(data));
  return G_SOURCE_REMOVE;
}

// Takes every connection waiting; false once accepting has failed. Out of
// descriptors, the waiting ones stay queued (the listening socket would be
// ready at once, again and again): the host says so once and tries again a
// little later.
bool accept_waiting_connections(Server& server) {
  for (;;) {
    core::GErrorPtr error;
    auto socket = core::GObjectPtr<GSocket>::adopt(g_socket_accept(server.listening.get(), nullptr, error.out()));
    if (!socket) {
      if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) return true;
      if (!server.accept_waiting)
        core::print_err(
            fmt::format("quorvelle-host: cannot accept connections: {}; waiting until it can", core::message(error)));
      server.accept_waiting = true;
      return false;
    }
    if (server.accept_waiting) core::print_err("quorvelle-host: accepting connections again");
    server.accept_waiting = false;
    take_connection(server, socket.get());
  }
}

gboolean on_listening_ready(GSocket*, GIOCondition, gpointer data) {
  auto& server = *static_cast<Server*>(data);
  bool accepting = true;
  without_throwing(nullptr, [&] { accepting = accept_waiting_connections(server); });
  if (accepting) return G_SOURCE_CONTINUE;
  g_timeout_add(accept_retry_milliseconds, retry_accepting, &server);
  return G_SOURCE_REMOVE;
}

void watch_listening_socket(Server& server) {
  GSource* source = g_socket_create_source(server.listening.get(), G_IO_IN, nullptr);
  g_source_set_callback(source, G_SOURCE_FUNC(on_listening_ready), &server, nullptr);
  g_source_attach(source, server.context);
  g_source_unref(source);
}

// Listens on 127.0.0.1:`port` (0: a free one); the port listened on, or the error.
std::optional<std::uint16_t> listen_on(Server& server, std::uint16_t port, core::GErrorPtr& error) {
  auto loopback = core::GObjectPtr<GInetAddress>::adopt(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
  auto address = core::GObjectPtr<GSocketAddress>::adopt(g_inet_socket_address_new(loopback.get(), port));
  server.listening.reset(g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, error.out()));
  if (!server.listening) return std::nullopt;
  g_socket_set_blocking(server.listening.get(), FALSE);
  // Bursts of clients are queued, not reset: the kernel takes the largest
  // backlog it allows (net.core.somaxconn) in place of a larger one.
  g_socket_set_listen_backlog(server.listening.get(), INT_MAX);
  if (!g_socket_bind(server.listening.get(), address.get(), TRUE, error.out()) ||
      !g_socket_listen(server.listening.get(), error.out()))
    return std::nullopt;
  auto effective =
      core::GObjectPtr<GSocketAddress>::adopt(g_socket_get_local_address(server.listening.get(), error.out()));
  if (!effective) return std::nullopt;
  watch_listening_socket(server);
  return port_of(effective.get());
}

}  // namespace

int run(const Options& options) {
  static Server server;  // lives until the process ends, like the loop
  server.context = g_main_context_default();
  server.soup.reset(soup_server_new("server-header", "quorvelle-host", nullptr));
  soup_server_add_handler(server.soup.get(), nullptr, handle_request, &server, nullptr);
  g_signal_connect(server.soup.get(), "request-started", G_CALLBACK(on_request_started), nullptr);

  core::GErrorPtr error;
  auto port = listen_on(server, options.port, error);
  if (!port) {
    core::print_err(
        fmt::format("quorvelle-host: cannot listen on 127.0.0.1:{}: {}", options.port, core::message(error)));
    return 1;
  }
  server.port = *port;
  server.origins[0] = fmt::format("http://127.0.0.1:{}", server.port);
  server.origins[1] = fmt::format("http://localhost:{}", server.port);

  core::print_out(fmt::format("listening on http://127.0.0.1:{}", server.port));

  core::GMainLoopPtr loop(g_main_loop_new(server.context, FALSE));
  g_main_loop_run(loop.get());
  return 0;
}

}  // namespace host
