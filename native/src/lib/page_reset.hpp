#pragma once
// What a page leaves running when another page replaces it: the camera's
// capture and recording and the loop. The virtual camera stays on.

#include <string>
#include <vector>

namespace lib {

// Stops what runs for the page and names what was stopped, in a fixed order
// of the words "camera", "recording" and "loop"; empty when nothing ran. A
// recording is closed and kept, and its path goes to standard error.
std::vector<std::string> stop_page_work();

}  // namespace lib
