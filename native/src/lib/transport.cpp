/*
 * Decides what a request is and builds the responses. classify first checks the Origin. For a path
 * under /ipc/ it then checks the method, the bridge header, the guard key and the name, and only
 * then pulls the body through the caller's reader. Any other path must be GET or HEAD and becomes
 * an asset fetch. read_bounded_body caps the body size, and payload_from_body picks bytes or JSON
 * by content type.
 */
#include "lib/transport.hpp"

#include <algorithm>
#include <cstring>

#include "core/huge_pages.hpp"
#include "core/json_writer.hpp"
#include "core/text.hpp"

namespace lib {
namespace {

// Nothing for a broken escape or an escaped NUL, which no command name holds.
std::optional<std::string> percent_decode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    // An escape needs two more characters. In "a%4" (size 3), the escape at i=1 gives i+2=3, which
    // is not below 3, so the text is refused. "%41" at i=0 decodes to 4*16+1, which is 'A'.
    if (i + 2 >= text.size()) return std::nullopt;
    int high = core::hex_digit_value(text[i + 1]);
    int low = core::hex_digit_value(text[i + 2]);
    // A character that is not a hex digit gives a negative value and refuses the whole name. So
    // does "%00".
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return decoded;
}

}  // namespace

bool same_secret(std::string_view given, std::string_view expected) {
  // The length is no secret: every key has the same.
  if (given.size() != expected.size()) return false;
  unsigned char difference = 0;
  // Every byte is compared and the differences are ORed together. The loop always takes the same
  // number of steps, whichever byte differs first.
  for (std::size_t i = 0; i < given.size(); ++i) difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
  return difference == 0;
}

Route classify(const Request& request, std::span<const std::string_view> own_origins, const BodyReader& read_body,
               std::string_view guard_key) {
  // A request without an Origin passes this check. One with an Origin must equal an entry of
  // own_origins exactly.
  if (request.origin && std::ranges::find(own_origins, std::string_view(request.origin)) == own_origins.end())
    return Refusal{403, "foreign origin"};
  if (request.path.starts_with("/ipc/")) {
    if (request.method != "POST") return Refusal{405, "commands are called with POST"};
    if (!request.bridge) return Refusal{403, "commands are called through the app's bridge"};
    // An empty guard_key turns this check off. Otherwise the header must be present and match.
    if (!guard_key.empty() && !(request.guard_key && same_secret(request.guard_key, guard_key)))
      return Refusal{403, "commands are called through the app's guard"};
    // Everything after "/ipc/", slashes included, is decoded as the command name.
    auto command = percent_decode(request.path.substr(5));
    if (!command) return Refusal{400, "malformed command name"};
    // The body is read only after every header check has passed, so a refused call never takes in
    // its body.
    BodyRead body = read_body();
    if (auto* refusal = std::get_if<Refusal>(&body)) return std::move(*refusal);
    auto payload = payload_from_body(request.content_type, std::move(std::get<std::string>(body)));
    if (!payload) return Refusal{415, "commands take a JSON or byte body"};
    return CommandCall{std::move(*command), std::move(*payload)};
  }
  if (request.method != "GET" && request.method != "HEAD") return Refusal{405, "assets are fetched with GET"};
  // An empty path is served as the root page.
  return AssetFetch{request.path.empty() ? std::string_view("/") : request.path};
}

Response refusal_response(const Refusal& refusal) {
  return {refusal.status, "application/json", core::json_quote(refusal.reason)};
}

// A rejected command answers with status 400 and the error as a JSON string.
Response answer_response(bool ok, std::string json) { return {ok ? 200 : 400, "application/json", std::move(json)}; }

Response asset_response(const assets::AssetTable& table, std::string_view path) {
  auto served = assets::serve(table, path);
  if (!served) return refusal_response({404, "not found"});
  return {200, std::string(served->content_type), std::move(served->body)};
}

std::optional<core::args::Payload> payload_from_body(const char* content_type, std::string body) {
  if (!content_type) return std::nullopt;
  if (std::strcmp(content_type, "application/octet-stream") == 0)
    return core::args::Payload::raw(std::vector<std::uint8_t>(body.begin(), body.end()));
  if (std::strcmp(content_type, "application/json") == 0) return core::args::Payload::json(std::move(body));
  return std::nullopt;
}

Refusal too_large_refusal() { return {413, std::string(body_too_large)}; }

BodyRead read_bounded_body(std::int64_t announced_length, const ReadSome& read_some) {
  // A length of -1 (none announced) passes here. The cap is then applied as the bytes arrive.
  if (announced_length > largest_body) return too_large_refusal();
  std::string body;
  reserve_body(body, announced_length);
  char buffer[65536];
  for (;;) {
    std::int64_t count = read_some(buffer);
    if (count == 0) return body;
    if (count < 0) return Refusal{400, std::string(body_read_failed)};
    // The cap is tested before appending. If a body is 10 bytes short of 256 MiB and a read brings
    // 20 more, it is refused without the extra bytes being stored.
    if (static_cast<std::int64_t>(body.size()) + count > largest_body) return too_large_refusal();
    body.append(buffer, static_cast<std::size_t>(count));
  }
}

void reserve_body(std::string& body, std::int64_t announced_length) {
  // A length of zero or a negative one reserves nothing. The string then grows as bytes are
  // appended.
  if (announced_length > 0) core::reserve_large(body, static_cast<std::size_t>(announced_length));
}

}  // namespace lib
