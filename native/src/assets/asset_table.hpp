#pragma once
// The front end compiled into the executable: every file of its build output,
// Brotli-compressed, looked up by path and decompressed whole per request.
// Shared by the window's scheme handler and the headless test host; knows no
// toolkit.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace assets {

struct Asset {
  std::string_view path;    // "/index.html"
  std::string_view stored;  // Brotli stream
  std::size_t plain_size;
};

struct AssetTable {
  std::span<const Asset> entries;              // sorted by path
  std::span<const unsigned char> window_icon;  // 32x32 RGBA, or empty

  const Asset* find(std::string_view path) const;
};

struct ServedAsset {
  std::string path;  // the entry that answered
  std::string body;
  std::string_view content_type;
};

// The plain bytes, or nothing when the stored stream does not decompress to
// exactly the recorded size (then the entry counts as missing).
std::optional<std::string> decompress(const Asset& asset);

// Answers a request path: the exact entry, else the path with ".html", else
// with "/index.html" appended, else "/index.html" itself. Nothing when the
// table has none of them.
std::optional<ServedAsset> serve(const AssetTable& table, std::string_view path);

// ".svg" by name; PNG, JPEG and ICO by their leading bytes; then ".html",
// ".js", ".css", ".txt" by name; anything else is "application/octet-stream".
std::string_view content_type(std::string_view path, std::string_view body);

// The table built from the front end's output folder.
const AssetTable& embedded_assets();

}  // namespace assets
