/*
 * Builds the greeting by wrapping the given name in fixed text.
 */
#include "lib/greet.hpp"

namespace lib {

std::string greet(std::string name) { return "Hello, " + name + "! Quorvelle is ready."; }

}  // namespace lib
