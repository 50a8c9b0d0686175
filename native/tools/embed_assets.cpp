// Build-time tool: turns the front end's output folders into a C++ source that
// holds every file Brotli-compressed under its "/path" and (optionally) the
// default window icon decoded to 32x32 RGBA.
//
//   quorvelle-embed-assets --out FILE --function NAME [--dir DIR]... [--icon PNG]
//
// Several --dir folders are merged (a later folder may not repeat a path), so a
// test build can lay its own pages over the shipped ones.

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <brotli/encode.h>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string brotli(const std::string& plain) {
  std::string out(BrotliEncoderMaxCompressedSize(plain.size()), '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                             reinterpret_cast<const uint8_t*>(plain.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("Brotli compression failed");
  out.resize(size);
  return out;
}

// Octal escapes are self-delimiting (at most three digits), so no byte can
// run into the next character the way a hex escape would.
void write_literal(std::FILE* out, const std::string& bytes) {
  std::fputc('"', out);
  size_t column = 0;
  for (unsigned char c : bytes) {
    if (column > 100) {
      std::fputs("\"\n\"", out);
      column = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      std::fputc(c, out);
      column += 1;
    } else {
      std::fprintf(out, "\\%03o", c);
      column += 4;
    }
  }
  std::fputc('"', out);
}

// Decodes the icon to 32x32 RGBA; a pixel that is not fully opaque is laid
// over black so the window icon is opaque whatever the artwork holds.
std::string decode_icon(const fs::path& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  std::string data = read_file(path);
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size()))
    throw std::runtime_error(path.string() + ": " + image.message);
  image.format = PNG_FORMAT_RGBA;
  if (image.width != 32 || image.height != 32) {
    png_image_free(&image);
    throw std::runtime_error(path.string() + ": the window icon must be 32x32, not " + std::to_string(image.width) +
                             "x" + std::to_string(image.height));
  }
  std::string rgba(PNG_IMAGE_SIZE(image), '\0');
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
    throw std::runtime_error(path.string() + ": " + image.message);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    unsigned alpha = static_cast<unsigned char>(rgba[i + 3]);
    for (size_t c = 0; c < 3; ++c)
      rgba[i + c] = static_cast<char>(static_cast<unsigned char>(rgba[i + c]) * alpha / 255);
    rgba[i + 3] = static_cast<char>(0xff);
  }
  return rgba;
}

struct Options {
  std::string out;
  std::string function;
  std::vector<fs::path> dirs;
  fs::path icon;
};

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (i + 1 >= argc) throw std::runtime_error("missing value after " + flag);
    std::string value = argv[++i];
    if (flag == "--out") options.out = value;
    else if (flag == "--function") options.function = value;
    else if (flag == "--dir") options.dirs.emplace_back(value);
    else if (flag == "--icon") options.icon = value;
    else throw std::runtime_error("unknown option " + flag);
  }
  if (options.out.empty() || options.function.empty() || options.dirs.empty())
    throw std::runtime_error("usage: quorvelle-embed-assets --out FILE --function NAME --dir DIR... [--icon PNG]");
  return options;
}

void generate(const Options& options) {
  std::map<std::string, fs::path> files;  // sorted: the output is the same on every build
  for (const auto& dir : options.dirs) {
    if (!fs::is_directory(dir)) throw std::runtime_error("not a folder: " + dir.string());
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      // Joined as paths: GCC 12 at -O3 misreads `"/" + std::string` as an
      // overlapping copy (-Wrestrict, GCC bug 105329).
      std::string path = (fs::path("/") / fs::relative(entry.path(), dir)).generic_string();
      if (!files.emplace(path, entry.path()).second) throw std::runtime_error("two files for " + path);
    }
  }
  if (files.empty()) throw std::runtime_error("no files to embed");

  std::string temporary = options.out + ".tmp";
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (!out) throw std::runtime_error("cannot write " + temporary);
  std::fputs("// Generated by quorvelle-embed-assets; do not edit.\n#include \"assets/asset_table.hpp\"\n\n", out);
  std::fputs("namespace {\n\nconst assets::Asset entries[] = {\n", out);
  for (const auto& [path, source] : files) {
    std::string plain = read_file(source);
    std::string packed = brotli(plain);
    std::fputs("    {", out);
    write_literal(out, path);
    std::fputs(", {", out);
    write_literal(out, packed);
    std::fprintf(out, ", %zu}, %zu},\n", packed.size(), plain.size());
  }
  std::fputs("};\n\n", out);
  if (!options.icon.empty()) {
    std::fputs("const unsigned char icon[] = {", out);
    std::string rgba = decode_icon(options.icon);
    for (size_t i = 0; i < rgba.size(); ++i)
      std::fprintf(out, "%s%u,", i % 24 == 0 ? "\n    " : "", static_cast<unsigned char>(rgba[i]));
    std::fputs("\n};\n\n", out);
  }
  std::fputs("}  // namespace\n\nnamespace assets {\n\n", out);
  std::fprintf(out,
               "const AssetTable& %s() {\n"
               "  static const AssetTable table{entries, %s};\n"
               "  return table;\n"
               "}\n\n}  // namespace assets\n",
               options.function.c_str(), options.icon.empty() ? "{}" : "{icon, sizeof icon}");
  bool failed = std::ferror(out) != 0;
  if (std::fclose(out) != 0 || failed) throw std::runtime_error("cannot write " + temporary);
  fs::rename(temporary, options.out);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    generate(parse(argc, argv));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvelle-embed-assets: %s\n", e.what());
    return 1;
  }
}
