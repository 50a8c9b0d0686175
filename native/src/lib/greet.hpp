#pragma once
#include <string>

namespace lib {

// A one-line greeting that contains the given name.
std::string greet(std::string name);

}  // namespace lib
