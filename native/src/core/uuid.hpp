#pragma once
#include <string>

namespace core {

// A random UUID version 4 as 36-character lower-case hyphenated text.
std::string uuid_v4();

}  // namespace core
