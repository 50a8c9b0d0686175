#pragma once
// What every transport checks before a call reaches dispatch.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_args.hpp"

namespace lib {

// The header the app's bridge client sends with every call. A request that
// lacks it is refused from its headers alone, before its body is touched: no
// request of another origin can carry it without also carrying its Origin,
// since no-cors fetches, form posts, navigations and beacons cannot set one.
inline constexpr const char* bridge_header = "Quorvelle-Bridge";

// The refusal for a call whose bridge header (null when absent) is missing;
// nothing when it is there.
std::optional<std::string_view> bridge_header_refusal(const char* value);

// A call must declare its body as JSON or as raw bytes; nothing when the type
// is anything else. This alone tells no caller apart: a no-cors fetch of a
// Blob carries the Blob's own type, whatever it is.
std::optional<core::args::Payload> payload_from_body(const char* content_type, std::string body);

// Room at once for a body of the announced length, instead of copying a whole
// clip's tens of megabytes of JSON through every doubling. The length is only
// a hint: nothing for a negative one, never more than 1 GiB.
void reserve_body(std::string& body, std::int64_t announced_length);

}  // namespace lib
