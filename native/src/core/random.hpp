#pragma once
// Secrets drawn from the kernel's random source.

#include <cstddef>
#include <string>

#include "core/error.hpp"

namespace core {

// `count` bytes from getrandom(2), as lower-case hex text.
Result<std::string> random_hex(std::size_t count);

}  // namespace core
