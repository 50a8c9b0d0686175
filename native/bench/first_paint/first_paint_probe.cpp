// Starts the program named on the command line and reports, in milliseconds,
// how long it took until its window shows the page's header: the first
// picture in which the strip below the banner holds more than a handful of
// colours. The window is looked for among the screen's mapped top-level
// windows (there is no window manager under the bench's display), and the
// strip is read every few milliseconds straight from the X server.
//   first_paint_probe <program> [argument...]
// Another browser's window is read the same way with the page's own header
// further down: QUORVELLE_PROBE_WIDTH (the window's width, 1200 by default)
// and QUORVELLE_PROBE_TOP (where the strip starts, 100 by default).

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <unordered_set>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

int setting(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

const int window_width = setting("QUORVELLE_PROBE_WIDTH", 1200);
const int strip_top = setting("QUORVELLE_PROBE_TOP", 100);  // below the 90-pixel banner: the header
constexpr int strip_height = 80;
constexpr std::size_t drawn_colours = 16;

std::optional<Window> app_window(Display* display) {
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
        attributes.width == window_width)
      found = children[i];
  }
  if (children) XFree(children);
  return found;
}

std::size_t colours_in_strip(Display* display, Window window) {
  XImage* image = XGetImage(display, window, 0, strip_top, window_width, strip_height, AllPlanes, ZPixmap);
  if (!image) return 0;
  std::unordered_set<unsigned long> colours;
  for (int y = 0; y < strip_height && colours.size() <= drawn_colours; ++y)
    for (int x = 0; x < window_width; ++x) colours.insert(XGetPixel(image, x, y));
  XDestroyImage(image);
  return colours.size();
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }  // a window may go away between calls

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: first_paint_probe <program> [argument...]\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);

  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  if (posix_spawn(&child, argv[1], nullptr, nullptr, argv + 1, environ) != 0) {
    std::perror("cannot start the program");
    return 1;
  }
  int status = 1;
  for (;;) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed > std::chrono::seconds(20)) {
      std::fprintf(stderr, "no paint within 20 s\n");
      break;
    }
    if (auto window = app_window(display); window && colours_in_strip(display, *window) > drawn_colours) {
      std::printf("%lld\n",
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
      status = 0;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  XCloseDisplay(display);
  return status;
}
