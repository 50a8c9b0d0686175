#pragma once
// What every transport checks before a call reaches dispatch.

#include <cstdint>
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

// Room at once for a body of the announced length, instead of copying a whole
// clip's tens of megabytes of JSON through every doubling. The length is only
// a hint: nothing for a negative one, never more than 1 GiB.
void reserve_body(std::string& body, std::int64_t announced_length);

}  // namespace lib
