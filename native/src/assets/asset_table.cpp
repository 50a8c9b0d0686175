/*
 * Serves the embedded front end from a path-sorted table. find binary-searches the entries, and
 * decompress inflates one Brotli entry into a buffer of its recorded plain size. serve walks a
 * list of fallback paths and answers with the first entry that both exists and decompresses, typed
 * by content_type. Apart from ".svg", the leading image bytes outrank the file name.
 */
#include "assets/asset_table.hpp"

#include <algorithm>
#include <array>

#include <brotli/decode.h>

namespace assets {

const Asset* AssetTable::find(std::string_view path) const {
  // lower_bound is only correct while entries stay sorted by the same ordering this comparator
  // uses.
  auto it = std::lower_bound(entries.begin(), entries.end(), path,
                             [](const Asset& asset, std::string_view key) { return asset.path < key; });
  // lower_bound returns the first entry not below the key, so equality decides a hit: looking up
  // "/a" in a table holding only "/b" lands on "/b" and yields nullptr.
  return it != entries.end() && it->path == path ? &*it : nullptr;
}

std::optional<std::string> decompress(const Asset& asset) {
  std::string plain(asset.plain_size, '\0');
  size_t size = plain.size();
  // The plain size is known, so one call fills the buffer; a stream that needs
  // more room or ends early is a defect of the build.
  BrotliDecoderResult result =
      BrotliDecoderDecompress(asset.stored.size(), reinterpret_cast<const uint8_t*>(asset.stored.data()), &size,
                              reinterpret_cast<uint8_t*>(plain.data()));
  // A stream that stops short leaves size below plain_size and is refused like a corrupt one.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.plain_size) return std::nullopt;
  return plain;
}

std::optional<ServedAsset> serve(const AssetTable& table, std::string_view path) {
  std::string request(path);
  // For "/docs" the order tried is "/docs", "/docs.html", "/docs/index.html", "/index.html".
  const std::array<std::string, 4> candidates{request, request + ".html", request + "/index.html", "/index.html"};
  for (const auto& candidate : candidates) {
    const Asset* asset = table.find(candidate);
    if (!asset) continue;
    auto body = decompress(*asset);
    // An entry that fails to decompress falls through to the next candidate instead of failing the
    // request.
    if (!body) continue;
    std::string_view type = content_type(asset->path, *body);
    return ServedAsset{std::string(asset->path), std::move(*body), type};
  }
  return std::nullopt;
}

std::string_view content_type(std::string_view path, std::string_view body) {
  if (path.ends_with(".svg")) return "image/svg+xml";
  if (body.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (body.starts_with("\xff\xd8\xff")) return "image/jpeg";
  // An icon file: two reserved zero bytes, type 1, then a non-zero image count.
  if (body.size() >= 6 && body.starts_with(std::string_view("\0\0\1\0", 4)) && (body[4] != 0 || body[5] != 0))
    return "image/vnd.microsoft.icon";
  if (path.ends_with(".html")) return "text/html";
  if (path.ends_with(".js")) return "text/javascript";
  if (path.ends_with(".css")) return "text/css";
  if (path.ends_with(".txt")) return "text/plain";
  return "application/octet-stream";
}

}  // namespace assets
