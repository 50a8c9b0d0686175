#include "lib/transport.hpp"

#include <cstring>

namespace lib {

std::optional<core::args::Payload> payload_from_body(const char* content_type, std::string body) {
  if (!content_type) return std::nullopt;
  if (std::strcmp(content_type, "application/octet-stream") == 0)
    return core::args::Payload::raw(std::vector<std::uint8_t>(body.begin(), body.end()));
  if (std::strcmp(content_type, "application/json") == 0) return core::args::Payload::json(std::move(body));
  return std::nullopt;
}

}  // namespace lib
