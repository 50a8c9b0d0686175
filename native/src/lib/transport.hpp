#pragma once
// The one place that decides what a request to the app is: a command call, an
// asset, or a refusal. The window's scheme and the test host only carry bytes
// in and out around it, so the two refuse alike.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "assets/asset_table.hpp"
#include "core/json_args.hpp"

namespace lib {

// The header the app's bridge client sends with every call. A request that
// lacks it is refused from its headers alone, before its body is touched: no
// request of another origin can carry it without also carrying its Origin,
// since no-cors fetches, form posts, navigations and beacons cannot set one.
inline constexpr const char* bridge_header = "Quorvelle-Bridge";

// The header by which the window's bridge guard proves that it made a call
// itself, and so that the call's body is bytes the engine can hand over. Its
// value is drawn anew for every run and known only to the guard's closure.
inline constexpr const char* guard_key_header = "Quorvelle-Key";

// The largest request body taken: a whole clip's JSON is a few tens of
// megabytes. Past it a body is refused before any room is reserved for it.
inline constexpr std::int64_t largest_body = std::int64_t{256} << 20;
inline constexpr std::string_view body_too_large = "request body too large: at most 256 MiB";
inline constexpr std::string_view body_read_failed = "request body could not be read to its end";

// What a transport learns from a request's line and headers; null where a
// header is absent.
struct Request {
  std::string_view method;
  std::string_view path;  // still percent-encoded
  const char* origin = nullptr;
  const char* bridge = nullptr;
  const char* content_type = nullptr;
  const char* guard_key = nullptr;
};

// Every refusal goes out with its status and the reason as a JSON string,
// the form a failed command's answer has too.
struct Refusal {
  int status;
  std::string reason;
};

struct CommandCall {
  std::string command;
  core::args::Payload payload;
};

struct AssetFetch {
  std::string_view path;
};

using Route = std::variant<Refusal, CommandCall, AssetFetch>;

// A whole body, or why it is not taken (past `largest_body`, or a read that
// failed part-way: a command must never run on the part before the failure).
using BodyRead = std::variant<std::string, Refusal>;
Refusal too_large_refusal();

// Reads the body of a call that has passed every other check.
using BodyReader = std::function<BodyRead()>;

// `own_origins` are the Origin values of the app's own pages; a request with
// no Origin comes from them too. The body is read only for a call that has
// passed every check its headers allow. With a `guard_key`, a call must carry
// it in `guard_key_header`; the test host, which has no guard, passes none.
Route classify(const Request& request, std::span<const std::string_view> own_origins, const BodyReader& read_body,
               std::string_view guard_key = {});

// Equal texts, compared in a time that tells nothing of where they differ.
bool same_secret(std::string_view given, std::string_view expected);

struct Response {
  int status;
  std::string content_type;
  std::string body;
};

Response refusal_response(const Refusal& refusal);
Response answer_response(bool ok, std::string json);
// The entry for the path (the page for a path outside the table), or 404.
Response asset_response(const assets::AssetTable& table, std::string_view path);

// A call must declare its body as JSON or as raw bytes; nothing when the type
// is anything else. This alone tells no caller apart: a no-cors fetch of a
// Blob carries the Blob's own type, whatever it is.
std::optional<core::args::Payload> payload_from_body(const char* content_type, std::string body);

// Gives the next bytes of a body into the buffer: their count, 0 at the end,
// a negative count on a failure.
using ReadSome = std::function<std::int64_t(std::span<char> buffer)>;

// A body read through `read_some` the way every transport bounds it: refused,
// before a byte is read, when its announced length (negative: none) is past
// `largest_body`, as soon as the bytes read pass it, and when a read fails.
BodyRead read_bounded_body(std::int64_t announced_length, const ReadSome& read_some);

// Room at once for a body of the announced length, instead of copying a whole
// clip's tens of megabytes of JSON through every doubling. The length is only
// a hint: nothing for a negative one. Every caller has refused a length past
// largest_body before.
void reserve_body(std::string& body, std::int64_t announced_length);

}  // namespace lib
