#include "lib/transport.hpp"

#include <algorithm>
#include <cstring>

#include "core/huge_pages.hpp"

namespace lib {

std::optional<std::string_view> bridge_header_refusal(const char* value) {
  if (value) return std::nullopt;
  return "commands are called through the app's bridge";
}

std::optional<core::args::Payload> payload_from_body(const char* content_type, std::string body) {
  if (!content_type) return std::nullopt;
  if (std::strcmp(content_type, "application/octet-stream") == 0)
    return core::args::Payload::raw(std::vector<std::uint8_t>(body.begin(), body.end()));
  if (std::strcmp(content_type, "application/json") == 0) return core::args::Payload::json(std::move(body));
  return std::nullopt;
}

void reserve_body(std::string& body, std::int64_t announced_length) {
  constexpr std::int64_t most = std::int64_t{1} << 30;
  core::reserve_large(body, static_cast<std::size_t>(std::clamp<std::int64_t>(announced_length, 0, most)));
}

}  // namespace lib
