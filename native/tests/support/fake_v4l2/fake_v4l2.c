// A stand-in for Video4Linux2 device nodes, loaded with LD_PRELOAD. When the
// environment names a layout file in QUORVELLE_FAKE_V4L2, the paths
// "/dev/videoN" it lists are served by files or FIFOs of a test folder, and
// every other "/dev/videoN" does not exist. Without that variable the layer
// passes every call through.
//
// Layout file: one node per line, fields separated by tabs:
//   N <tab> target <tab> ok <tab> driver <tab> card <tab> bus <tab> device_caps (hex)
//   N <tab> target <tab> query_fails
//   N <tab> target <tab> open_fails
//   N <tab> target <tab> format_refused <tab> driver <tab> card <tab> bus <tab> device_caps (hex)
// "ok" nodes answer VIDIOC_QUERYCAP from their texts (cut to the field's size,
// with no terminating NUL when they fill it); output nodes also answer
// VIDIOC_G_FMT and VIDIOC_S_FMT, and keep the format set in "target.format"
// ("1920x1080 RGB3 6220800"), so the real ffmpeg writes its frames into the target.
// "format_refused" nodes answer as "ok" ones but refuse VIDIOC_S_FMT, as a
// device that cannot take the writer's format does.
// A test reading a FIFO node opens it read-write before the writer starts, so
// neither side blocks in open.
// The file is read afresh on every call that needs it.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

enum node_mode { MODE_OK, MODE_QUERY_FAILS, MODE_OPEN_FAILS, MODE_FORMAT_REFUSED };

struct node {
  int index;
  enum node_mode mode;
  char target[1024];
  char driver[64];
  char card[64];
  char bus[64];
  unsigned int caps;
};

#define MAX_NODES 32

#define REAL(name) ((__typeof__(&name))real_symbol(#name))

static void* real_symbol(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (!symbol) {
    fprintf(stderr, "fake_v4l2: no %s to pass calls to\n", name);
    abort();
  }
  return symbol;
}

static const char* layout_path(void) {
  const char* path = getenv("QUORVELLE_FAKE_V4L2");
  return path && *path ? path : NULL;
}

// The node index of "/dev/videoN", or -1 for any other path.
static int video_index(const char* path) {
  static const char prefix[] = "/dev/video";
  if (!path || strncmp(path, prefix, sizeof prefix - 1) != 0) return -1;
  const char* digits = path + sizeof prefix - 1;
  if (!*digits) return -1;
  int index = 0;
  for (const char* c = digits; *c; ++c) {
    if (*c < '0' || *c > '9' || index > 100000) return -1;
    index = index * 10 + (*c - '0');
  }
  return index;
}

static void copy_field(char* out, size_t size, const char* start, const char* end) {
  size_t length = (size_t)(end - start);
  if (length >= size) length = size - 1;
  memcpy(out, start, length);
  out[length] = '\0';
}

static int read_layout(struct node* nodes) {
  const char* path = layout_path();
  if (!path) return 0;
  int fd = REAL(open)(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  static __thread char text[16384];
  size_t length = 0;
  for (;;) {
    ssize_t n = read(fd, text + length, sizeof text - 1 - length);
    if (n <= 0) break;
    length += (size_t)n;
  }
  close(fd);
  text[length] = '\0';

  int count = 0;
  char* line = text;
  while (*line && count < MAX_NODES) {
    char* line_end = strchr(line, '\n');
    if (!line_end) line_end = line + strlen(line);
    const char* fields[8];
    const char* ends[8];
    int field_count = 0;
    const char* start = line;
    for (const char* c = line;; ++c) {
      if (c == line_end || *c == '\t') {
        if (field_count < 8) {
          fields[field_count] = start;
          ends[field_count] = c;
          ++field_count;
        }
        start = c + 1;
        if (c == line_end) break;
      }
    }
    if (field_count >= 3) {
      struct node* node = &nodes[count];
      memset(node, 0, sizeof *node);
      node->index = atoi(fields[0]);
      copy_field(node->target, sizeof node->target, fields[1], ends[1]);
      char mode[32];
      copy_field(mode, sizeof mode, fields[2], ends[2]);
      if (strcmp(mode, "open_fails") == 0) node->mode = MODE_OPEN_FAILS;
      else if (strcmp(mode, "query_fails") == 0) node->mode = MODE_QUERY_FAILS;
      else if (strcmp(mode, "format_refused") == 0) node->mode = MODE_FORMAT_REFUSED;
      else node->mode = MODE_OK;
      if ((node->mode == MODE_OK || node->mode == MODE_FORMAT_REFUSED) && field_count >= 7) {
        copy_field(node->driver, sizeof node->driver, fields[3], ends[3]);
        copy_field(node->card, sizeof node->card, fields[4], ends[4]);
        copy_field(node->bus, sizeof node->bus, fields[5], ends[5]);
        char caps[32];
        copy_field(caps, sizeof caps, fields[6], ends[6]);
        node->caps = (unsigned int)strtoul(caps, NULL, 16);
      }
      ++count;
    }
    line = *line_end ? line_end + 1 : line_end;
  }
  return count;
}

// 1: the path is a node of the layout (copied to *out); 0: a "/dev/videoN"
// the layout leaves out; -1: not ours, pass it through.
static int find_node(const char* path, struct node* out) {
  if (!layout_path()) return -1;
  int index = video_index(path);
  if (index < 0) return -1;
  struct node nodes[MAX_NODES];
  int count = read_layout(nodes);
  for (int i = 0; i < count; ++i) {
    if (nodes[i].index == index) {
      *out = nodes[i];
      return 1;
    }
  }
  return 0;
}

// The node whose target is the open file `fd`, matched by device and inode.
static int node_of_fd(int fd, struct node* out) {
  struct stat open_file;
  if (fstat(fd, &open_file) != 0) return 0;
  struct node nodes[MAX_NODES];
  int count = read_layout(nodes);
  for (int i = 0; i < count; ++i) {
    struct stat target;
    if (REAL(stat)(nodes[i].target, &target) == 0 && target.st_dev == open_file.st_dev &&
        target.st_ino == open_file.st_ino) {
      *out = nodes[i];
      return 1;
    }
  }
  return 0;
}

static int fake_stat(const char* path, struct stat* buf, int* handled) {
  struct node node;
  int found = find_node(path, &node);
  *handled = found >= 0;
  if (found < 0) return 0;
  if (found == 0) {
    errno = ENOENT;
    return -1;
  }
  return REAL(stat)(node.target, buf);
}

static int fake_open(const char* path, int flags, mode_t mode, int* handled) {
  struct node node;
  int found = find_node(path, &node);
  *handled = found >= 0;
  if (found < 0) return -1;
  if (found == 0) {
    errno = ENOENT;
    return -1;
  }
  if (node.mode == MODE_OPEN_FAILS) {
    errno = EACCES;
    return -1;
  }
  flags &= ~(O_CREAT | O_TRUNC | O_EXCL);
  // A writer that opens a FIFO node to stream into it gets the write end only,
  // so that it fails with EPIPE once the test stops reading instead of
  // blocking forever on a pipe it holds open itself.
  struct stat target;
  if (!(flags & O_NONBLOCK) && (flags & O_ACCMODE) == O_RDWR && REAL(stat)(node.target, &target) == 0 &&
      S_ISFIFO(target.st_mode))
    flags = (flags & ~O_ACCMODE) | O_WRONLY;
  return REAL(open)(node.target, flags, mode);
}

// The stat and open families differ only in their leading arguments and types.
#define WRAP_STAT(name, type, dir_params, dir_args, tail_params, tail_args) \
  int name(dir_params const char* path, type* buf tail_params) {            \
    int handled;                                                            \
    int rc = fake_stat(path, (struct stat*)buf, &handled);                  \
    return handled ? rc : REAL(name)(dir_args path, buf tail_args);         \
  }
#define COMMA ,

WRAP_STAT(stat, struct stat, , , , )
WRAP_STAT(stat64, struct stat64, , , , )
WRAP_STAT(lstat, struct stat, , , , )
WRAP_STAT(lstat64, struct stat64, , , , )
WRAP_STAT(fstatat, struct stat, int dirfd COMMA, dirfd COMMA, COMMA int flags, COMMA flags)
WRAP_STAT(fstatat64, struct stat64, int dirfd COMMA, dirfd COMMA, COMMA int flags, COMMA flags)

int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* buf) {
  struct node node;
  int found = find_node(path, &node);
  if (found < 0) return REAL(statx)(dirfd, path, flags, mask, buf);
  if (found == 0) {
    errno = ENOENT;
    return -1;
  }
  return REAL(statx)(AT_FDCWD, node.target, flags, mask, buf);
}

static mode_t mode_argument(int flags, va_list args) {
  return (flags & (O_CREAT | __O_TMPFILE)) ? (mode_t)va_arg(args, int) : 0;
}

#define WRAP_OPEN(name, dir_params, dir_args)                     \
  int name(dir_params const char* path, int flags, ...) {         \
    va_list args;                                                 \
    va_start(args, flags);                                        \
    mode_t mode = mode_argument(flags, args);                     \
    va_end(args);                                                 \
    int handled;                                                  \
    int fd = fake_open(path, flags, mode, &handled);              \
    return handled ? fd : REAL(name)(dir_args path, flags, mode); \
  }
#define WRAP_OPEN_2(name)                          \
  int name(const char* path, int flags) {          \
    int handled;                                   \
    int fd = fake_open(path, flags, 0, &handled);  \
    return handled ? fd : REAL(name)(path, flags); \
  }

WRAP_OPEN(open, , )
WRAP_OPEN(open64, , )
WRAP_OPEN(openat, int dirfd COMMA, dirfd COMMA)
WRAP_OPEN(openat64, int dirfd COMMA, dirfd COMMA)
WRAP_OPEN_2(__open_2)
WRAP_OPEN_2(__open64_2)

static void format_path(const struct node* node, char* out, size_t size) {
  snprintf(out, size, "%s.format", node->target);
}

static void store_format(const struct node* node, const struct v4l2_pix_format* pix) {
  char path[1100];
  format_path(node, path, sizeof path);
  int fd = REAL(open)(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char text[128];
  unsigned int f = pix->pixelformat;
  int length = snprintf(text, sizeof text, "%ux%u %c%c%c%c %u\n", pix->width, pix->height, (char)(f & 0xFF),
                        (char)((f >> 8) & 0xFF), (char)((f >> 16) & 0xFF), (char)((f >> 24) & 0xFF), pix->sizeimage);
  if (length > 0) (void)!write(fd, text, (size_t)length);
  close(fd);
}

static int answer_v4l2(const struct node* node, unsigned long request, void* arg) {
  if (node->mode != MODE_OK && node->mode != MODE_FORMAT_REFUSED) {
    errno = ENOTTY;
    return -1;
  }
  if (request == VIDIOC_QUERYCAP) {
    struct v4l2_capability* cap = arg;
    memset(cap, 0, sizeof *cap);
    // Texts that fill their field keep no terminating NUL, as the kernel's may not.
    memcpy(cap->driver, node->driver, strnlen(node->driver, sizeof cap->driver));
    memcpy(cap->card, node->card, strnlen(node->card, sizeof cap->card));
    memcpy(cap->bus_info, node->bus, strnlen(node->bus, sizeof cap->bus_info));
    cap->version = 0x00060100;
    cap->device_caps = node->caps;
    cap->capabilities = node->caps | V4L2_CAP_DEVICE_CAPS;
    return 0;
  }
  int is_output = (node->caps & V4L2_CAP_VIDEO_OUTPUT) != 0;
  struct v4l2_format* format = arg;
  if ((request == VIDIOC_G_FMT || request == VIDIOC_S_FMT) && is_output && format->type == V4L2_BUF_TYPE_VIDEO_OUTPUT) {
    if (request == VIDIOC_G_FMT) {
      memset(&format->fmt, 0, sizeof format->fmt);
      format->fmt.pix.width = 1920;
      format->fmt.pix.height = 1080;
      format->fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
      format->fmt.pix.bytesperline = 1920 * 3;
      format->fmt.pix.sizeimage = 1920 * 1080 * 3;
      format->fmt.pix.field = V4L2_FIELD_NONE;
    } else if (node->mode == MODE_FORMAT_REFUSED) {
      errno = EINVAL;
      return -1;
    } else {
      store_format(node, &format->fmt.pix);
    }
    return 0;
  }
  errno = EINVAL;
  return -1;
}

int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  struct node node;
  // Only Video4Linux2 requests ('V') on files of the layout are answered here.
  if (layout_path() && _IOC_TYPE(request) == 'V' && node_of_fd(fd, &node)) return answer_v4l2(&node, request, arg);
  return REAL(ioctl)(fd, request, arg);
}
