// The asset table against the folder it was built from, the lookup's
// fallbacks, the content types, and the test host serving the same table.

#include <glib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "assets/asset_table.hpp"
#include "core/glib_handle.hpp"
#include "core/subprocess.hpp"
#include "media/media.hpp"

namespace assets {
// Declared here for the fallback test below, which needs the /test pages that this table answers
// with.
const AssetTable& test_assets();
}

namespace {

namespace fs = std::filesystem;

// Each regular file under the build folder becomes a table key by prefixing "/" to its relative
// generic path, so dist/assets/a.js is looked up as "/assets/a.js", and its decompressed bytes
// must equal the file on disk.
TEST(AssetTable, HoldsEveryBuiltFileWithItsPlainBytes) {
  const auto& table = assets::embedded_assets();
  std::set<std::string> on_disk;
  for (const auto& entry : fs::recursive_directory_iterator(QUORVELLE_DIST_DIR)) {
    if (!entry.is_regular_file()) continue;
    std::string path = "/" + fs::relative(entry.path(), QUORVELLE_DIST_DIR).generic_string();
    on_disk.insert(path);
    const assets::Asset* asset = table.find(path);
    ASSERT_NE(asset, nullptr) << path;
    auto plain = assets::decompress(*asset);
    ASSERT_TRUE(plain) << path;
    EXPECT_EQ(*plain, test_support::read_whole_file(entry.path())) << path;
  }
  // Every path on disk was found, so equal counts leave no table entry without a file, as long as
  // the table's paths are distinct.
  EXPECT_EQ(on_disk.size(), table.entries.size());
}

TEST(AssetTable, ServesTheShippedPicturesByWhatTheyHold) {
  const auto& table = assets::embedded_assets();
  // The type comes from what a file holds, so the two .png names that hold JPEG data expect
  // image/jpeg.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/app-icon.png", "image/png"},
      {"/splash-screen.png", "image/jpeg"},
      {"/offline-placeholder.png", "image/jpeg"},
      {"/favicon.ico", "image/vnd.microsoft.icon"},
      {"/placeholder.svg", "image/svg+xml"},
      {"/robots.txt", "text/plain"},
  };
  for (const auto& [path, type] : cases) {
    auto served = assets::serve(table, path);
    ASSERT_TRUE(served) << path;
    EXPECT_EQ(served->path, path);
    EXPECT_EQ(served->content_type, type) << path;
  }
  // Pins the shipped table at ten entries: adding or removing a built asset means changing this
  // count.
  EXPECT_EQ(table.entries.size(), 10u);
}

TEST(AssetTable, MissingPathsFallBackToHtmlThenIndexThenThePage) {
  const auto& table = assets::test_assets();
  struct Case {
    const char* request;
    const char* answered_by;
  };
  // Lookup order traced: "/test/probe" is missing, so "/test/probe.html" answers; "/test" falls
  // through to "/test/index.html"; anything else, the empty path included, ends at "/index.html".
  const Case cases[] = {
      {"/index.html", "/index.html"}, {"/test/probe", "/test/probe.html"},
      {"/test", "/test/index.html"},  {"/no/such/path.js", "/index.html"},
      {"/", "/index.html"},           {"", "/index.html"},
  };
  for (const auto& c : cases) {
    auto served = assets::serve(table, c.request);
    ASSERT_TRUE(served) << c.request;
    EXPECT_EQ(served->path, c.answered_by) << c.request;
    EXPECT_EQ(served->content_type, "text/html") << c.request;
  }
}

TEST(AssetTable, AnEntryThatDoesNotDecompressCountsAsMissing) {
  const auto& shipped = assets::embedded_assets();
  const assets::Asset* index = shipped.find("/index.html");
  ASSERT_NE(index, nullptr);
  // One entry is not brotli, one is a true copy of the index, and one holds the index's bytes but
  // claims one byte more than they decompress to, so the size check rejects it.
  const assets::Asset entries[] = {
      {"/broken.html", "not brotli at all", 40},
      {"/index.html", index->stored, index->plain_size},
      {"/short.html", index->stored, index->plain_size + 1},
  };
  assets::AssetTable table{entries, {}};
  EXPECT_FALSE(assets::decompress(entries[0]));
  EXPECT_FALSE(assets::decompress(entries[2]));
  EXPECT_EQ(assets::serve(table, "/broken.html")->path, "/index.html");
  // "/broken" tries "/broken.html", which fails to decompress, so the lookup goes on to the index.
  EXPECT_EQ(assets::serve(table, "/broken")->path, "/index.html");
  EXPECT_EQ(assets::serve(table, "/short.html")->path, "/index.html");
  // With no entries there is nothing to fall back to, and serve gives nothing.
  assets::AssetTable empty{};
  EXPECT_FALSE(assets::serve(empty, "/index.html"));
}

// Leading bytes are checked before the extension, except for .svg, where the name decides.
TEST(AssetTable, ContentTypesComeFromTheLeadingBytesThenTheName) {
  const std::string png("\x89PNG\r\n\x1a\n....", 12);
  const std::string jpeg("\xff\xd8\xff\xe0..JFIF", 10);
  const std::string ico("\0\0\1\0\6\0....", 10);
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg'/>";
  struct Case {
    const char* path;
    std::string body;
    const char* type;
  };
  const Case cases[] = {
      {"/app-icon.png", png, "image/png"},
      {"/splash-screen.png", jpeg, "image/jpeg"},  // a JPEG under a .png name
      {"/favicon.ico", ico, "image/vnd.microsoft.icon"},
      {"/placeholder.svg", svg, "image/svg+xml"},
      {"/picture.svg", png, "image/svg+xml"},  // the name wins for .svg
      {"/index.html", "<!doctype html>", "text/html"},
      {"/assets/index-x.js", "export {}", "text/javascript"},
      {"/assets/index-x.css", "body{}", "text/css"},
      {"/robots.txt", "User-agent: *", "text/plain"},
      {"/data.bin", "\x01\x02", "application/octet-stream"},
      {"/empty.ico", std::string("\0\0\1\0\0\0", 6), "application/octet-stream"},  // no images: not an icon
  };
  for (const auto& c : cases) EXPECT_EQ(assets::content_type(c.path, c.body), c.type) << c.path;
}

TEST(TestHost, ServesTheSameAssetsAndKeepsCommandsToPost) {
  auto host = core::Subprocess::spawn(QUORVELLE_BINARY_DIR "/native/src/host/quorvelle-host", {"--port", "0"},
                                      {core::Stdio::null, core::Stdio::pipe, core::Stdio::null});
  ASSERT_TRUE(host.ok());
  core::UniqueFd out = host.value().take_stdout();
  std::string banner;
  std::uint8_t buffer[128];
  // Reads until the host's first line, which carries its address, is complete; with port 0 the
  // address is the only way to learn the port.
  while (banner.find('\n') == std::string::npos) {
    auto count = core::read_some(out.get(), buffer);
    // End of output or a read error before a newline fails the test instead of looping forever.
    ASSERT_TRUE(count.ok() && count.value() > 0);
    banner.append(reinterpret_cast<char*>(buffer), count.value());
  }
  std::string base = banner.substr(banner.find("http://"));
  // Drops the final character, the newline the loop waited for, leaving a bare base URL.
  base.pop_back();

  // Runs curl through the shell and returns its output, or an empty string when popen fails.
  auto fetch = [&](const std::string& args) {
    std::string output;
    if (std::FILE* pipe = ::popen(("curl -s " + args).c_str(), "r")) {
      char chunk[4096];
      for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
      ::pclose(pipe);
    }
    return output;
  };
  std::string index = *assets::decompress(*assets::embedded_assets().find("/index.html"));
  EXPECT_EQ(fetch(base + "/index.html"), index);
  EXPECT_EQ(fetch(base + "/not/in/the/table"), index);
  EXPECT_EQ(fetch("-o /dev/null -w '%{content_type}' " + base + "/"), "text/html");
  // Plain GET on a command path, POST on an asset, and a foreign Origin are each refused with
  // their own status.
  EXPECT_EQ(fetch("-o /dev/null -w '%{http_code}' " + base + "/ipc/greet"), "405");
  EXPECT_EQ(fetch("-o /dev/null -w '%{http_code}' -X POST " + base + "/index.html"), "405");
  EXPECT_EQ(fetch("-o /dev/null -w '%{http_code}' -H 'Origin: http://evil.test' " + base + "/index.html"), "403");
  // A JSON POST carrying the bridge header reaches the greet command and gets its JSON string
  // back.
  EXPECT_EQ(fetch("-X POST -H 'Content-Type: application/json' -H 'Quorvelle-Bridge: 1' -d '{\"name\":\"host\"}' " +
                  base + "/ipc/greet"),
            "\"Hello, host! Quorvelle is ready.\"");
  // Killed and then waited on, so the host does not stay behind as a zombie.
  host.value().kill();
  (void)host.value().wait();
}

}  // namespace
