#pragma once
// What every transport checks before a call reaches dispatch.

#include <optional>
#include <string>
#include <string_view>

#include "core/json_args.hpp"

namespace lib {

// A call must declare its body as JSON or as raw bytes. A foreign page can send
// neither without revealing its Origin: no-cors fetches and form posts are
// limited to the "simple" content types, and a real CORS request carries an
// Origin, which the transports refuse. Nothing when the type is anything else.
std::optional<core::args::Payload> payload_from_body(const char* content_type, std::string body);

}  // namespace lib
