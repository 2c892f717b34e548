// The built-in commands that need no display (paths, images, resources),
// through the same routing as page calls, plus the argument readers and
// the resource table under them.
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/runtime.hpp"
#include "commands/command_args.hpp"
#include "commands/resources.hpp"
#include "headless.hpp"
#include "headless_app.hpp"
#include "image/image.hpp"
#include "permissions.hpp"
#include "pixbuf_decode.hpp"
#include "shell/command_call.hpp"

namespace {

using nlohmann::json;
using testing_support::Answer;
using testing_support::Answers;

// A 2 x 1 PNG: one opaque red pixel, one half-transparent blue one.
constexpr const char* kPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+"
    "KAAAADklEQVR4nGP4z8AAQg0AD3oDfnfpf5cAAAAASUVORK5CYII=";
// A 2 x 2 green JPEG.
constexpr const char* kJpeg =
    "/9j/4AAQSkZJRgABAQAAAQABAAD/"
    "2wBDAAIBAQEBAQIBAQECAgICAgQDAgICAgUEBAMEBgUGBgYFBgYGBwkIBgcJBwYGCAsI"
    "CQoKCgoKBggLDAsKDAkKCgr/"
    "2wBDAQICAgICAgUDAwUKBwYHCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoK"
    "CgoKCgoKCgoKCgoKCgr/wAARCAACAAIDAREAAhEBAxEB/8QAFAABAAAAAAAAAAAAAAAAAAAAB//"
    "EABQQAQAAAAAAAAAAAAAA"
    "AAAAAAD/xAAUAQEAAAAAAAAAAAAAAAAAAAAJ/8QAFBEBAAAAAAAAAAAAAAAAAAAAAP/aAAwDAQACEQMRAD8AWBXhTf/Z";

// The second argument caps the decoded size, here at 1 MiB, which leaves ample room for the small
// pictures and pixel answers these tests decode.
std::vector<std::uint8_t> decode64(const char* text) {
  return shell::args::from_base64(text, 1 << 20).value();
}

// A width x height RGBA PNG of a fixed pattern, its image data stored
// uncompressed, so that a cut lands where a test wants it.
std::vector<std::uint8_t> make_png(std::uint32_t width, std::uint32_t height) {
  // CRC-32 taken bit by bit, low bit first. The mask 0u - (c & 1u) is all ones when the low bit is
  // set and zero otherwise, so the polynomial is mixed in without a branch. PNG readers compare
  // this value for each chunk.
  auto crc32 = [](const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
      c ^= p[i];
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
  };
  // PNG stores its numbers with the high byte first: 256 goes out as 00 00 01 00.
  auto be32 = [](std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
  };
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The length field counts the data alone, while the checksum covers the type and the data. An
  // empty chunk is therefore 4 + 4 + 4 = 12 bytes, which the truncation test uses to drop exactly
  // the last one.
  auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
    be32(png, std::uint32_t(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    be32(png, crc32(body.data(), body.size()));
  };
  std::vector<std::uint8_t> header;
  be32(header, width);
  be32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
  chunk("IHDR", header);

  // Each row is one filter byte followed by 4 * width bytes, so a 256 x 256 picture gives 256 *
  // 1025 = 262400 bytes.
  std::vector<std::uint8_t> raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    for (std::uint32_t x = 0; x < width; ++x)
      raw.insert(raw.end(), {std::uint8_t(x), std::uint8_t(y), 128, 255});
  }
  std::vector<std::uint8_t> z = {0x78, 0x01};
  // A stored deflate block has a 16-bit length, so longer data must be split, and only the last
  // block carries the final flag. 262400 bytes make four blocks of 65535 and a fifth of 260.
  for (std::size_t at = 0; at < raw.size();) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    z.push_back(at + n == raw.size() ? 1 : 0);
    // The length and its complement are stored low byte first, unlike PNG's own numbers: 260 is
    // written as 04 01 FB FE. A reader rejects the block if the two do not match.
    z.insert(z.end(),
             {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(~n), std::uint8_t(~n >> 8)});
    z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
    at += n;
  }
  // Adler-32 of the uncompressed rows, which closes the zlib stream. The order within the loop
  // matters: b adds the value of a already updated for this byte.
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
  be32(z, (b << 16) | a);
  chunk("IDAT", z);
  chunk("IEND", {});
  return png;
}

// Runs commands against a headless app that has no asset files but the real pixel decoder.
// GoogleTest builds a new fixture for each test, so resource ids have to be obtained within the
// test that uses them.
class Builtins : public ::testing::Test {
 protected:
  Builtins() {
    shell::Context context;
    // PathCommands expects the resolved data directory to end in this identifier.
    context.config.identity.identifier = "app.example.shelltest";
    context.assets =
        std::make_unique<shell::testing::MemoryAssets>(std::map<std::string, std::string>{});
    auto app = shell::testing::HeadlessRuntime::build({}, std::move(context)).value();
    app->decoder = shell::gtk::decode_pixels;
    app->folders = {{shell::Folder::Data, "/home/u/.local/share"},
                    {shell::Folder::State, "/home/u/.local/state"}};
    app_ = app->handle();
    shell::add_core_commands(registry_);
  }

  // Sends one call as the local main page and returns its single answer. The null handler leaves
  // only the registry to serve it. The answer may arrive on another thread, hence the wait and the
  // lock before the list is read. A call that never answers comes back as a failed Answer, so ok()
  // reports it instead of reading an empty list.
  Answer call(const std::string& name, json args) {
    Answers answers;
    shell::dispatch(table_, registry_, nullptr,
                    shell::CommandCall{name, std::move(args), testing_support::local_main(),
                                       answers.responder()},
                    app_);
    answers.wait_for(1);
    std::lock_guard lock(answers.mutex);
    EXPECT_EQ(answers.list.size(), 1u) << name;
    return answers.list.empty() ? Answer{false, "no answer"} : answers.list[0];
  }

  // A refusal is recorded as a failure but does not stop the test: the caller then goes on with
  // the error value in place of the result.
  json ok(const std::string& name, json args) {
    const Answer a = call(name, std::move(args));
    EXPECT_TRUE(a.ok) << name << ": " << a.value;
    return a.value;
  }

  // Errors that are not strings are dumped as JSON, so callers can search the text in either case.
  std::string error(const std::string& name, json args) {
    const Answer a = call(name, std::move(args));
    EXPECT_FALSE(a.ok) << name << " answered " << a.value;
    return a.value.is_string() ? a.value.get<std::string>() : a.value.dump();
  }

  // This is the application's own permission table, so a command exercised here must also be let
  // through by it.
  shell::PermissionTable table_ = mirovane::config::permission_table();
  shell::CommandRegistry registry_;
  shell::AppHandle app_;
};

// Checks two inclusions: allowed names lie within the registered ones, and registered names within
// the catalogue. A command that is registered but not allowed passes.
TEST_F(Builtins, EveryAllowedCommandIsRegistered) {
  std::set<std::string> registered;
  for (const std::string& name : registry_.names()) registered.insert(name);
  for (const auto& [name, grants] : table_.allowed) EXPECT_TRUE(registered.contains(name)) << name;
  // And nothing is registered that the catalogue does not list.
  for (const std::string& name : registered) EXPECT_TRUE(shell::is_catalogued(name)) << name;
}

TEST_F(Builtins, PathCommands) {
  // Joining also normalizes: "b/.." cancels out and leaves "a/c". The next case shows that a
  // doubled trailing slash shrinks to one but does not disappear.
  EXPECT_EQ(ok("path.join", {{"paths", {"a", "b/../c"}}}), "a/c");
  EXPECT_EQ(ok("path.normalize", {{"path", "/x/./y//"}}), "/x/y/");
  EXPECT_EQ(ok("path.dirname", {{"path", "/x/y"}}), "/x");
  EXPECT_EQ(ok("path.basename", {{"path", "/x/y.png"}, {"suffix", ".png"}}), "y");
  EXPECT_EQ(ok("path.extname", {{"path", "/x/y.png"}}), ".png");
  EXPECT_EQ(ok("path.is_absolute", {{"path", "x"}}), false);
  // Only the leading slash is checked, so the result does not depend on the directory the test
  // runs in.
  EXPECT_TRUE(ok("path.resolve", {{"paths", {"x"}}}).get<std::string>().starts_with("/"));

  // The first answer serves as the base for the next check: a relative path must be appended to
  // exactly this directory.
  const std::string data = ok("path.resolve_directory", {{"directory", "data"}});
  EXPECT_TRUE(data.ends_with("/" + app_.context().config.identity.identifier)) << data;
  EXPECT_EQ(ok("path.resolve_directory", {{"directory", "data"}, {"path", "a/b"}}), data + "/a/b");
  EXPECT_EQ(ok("path.resolve_directory", {{"directory", "logs"}}).get<std::string>().substr(0, 1),
            "/");
}

// Each case goes through the full routing, so a bad argument must come back as an error answer to
// the page.
TEST_F(Builtins, BadArgumentsAreRejectedWithTheirReason) {
  struct Case {
    std::string name;
    json args;
    std::string text;
  };
  // Some neighbouring cases differ in which check must fire. Null arguments count as an empty set,
  // so the missing name is reported and not the wrong type. 16384 x 16384 passes the limit on each
  // side but fails on the total, as it would need 1 GiB of pixels. An id such as 987654 is well
  // formed and fails only at the lookup, while 0, -3 and 1e300 are refused as ids.
  const Case cases[] = {
      {"path.join", json::array({1}), "the arguments must be an object"},
      {"path.join", "paths", "the arguments must be an object"},
      {"path.join", nullptr, "argument 'paths' is missing"},
      {"path.join", {{"paths", 5}}, "argument 'paths' must be an array of strings"},
      {"path.join", {{"paths", {"a", 1}}}, "argument 'paths' must be an array of strings"},
      {"path.dirname", {{"path", json::object()}}, "argument 'path' must be a string"},
      {"path.resolve_directory", {{"directory", "nowhere"}}, "'nowhere' is not a known directory"},
      {"path.resolve_directory",
       {{"directory", "data"}, {"path", "../../etc"}},
       "leads out of its directory"},
      {"path.resolve_directory", {{"directory", "data"}, {"path", "/etc"}}, "must be relative"},
      {"image.from_rgba",
       {{"width", 0}, {"height", 1}},
       "argument 'width' must lie between 1 and 16384"},
      {"image.from_rgba",
       {{"width", 1.5}, {"height", 1}},
       "argument 'width' must be a whole number"},
      {"image.from_rgba", {{"width", 16384}, {"height", 16384}}, "larger than allowed"},
      {"image.from_rgba",
       {{"width", 1}, {"height", 1}, {"rgba", {1, 2, 3}}},
       "needs 4 bytes, not 3"},
      {"image.from_rgba", {{"width", 1}, {"height", 1}, {"rgba", {1, 2, 3, 256}}}, "from 0 to 255"},
      {"image.from_rgba",
       {{"width", 1}, {"height", 1}, {"rgba", {1, 2, 3, 4, 5}}},
       "holds more than 4 bytes"},
      {"image.from_rgba",
       {{"width", 1}, {"height", 1}, {"rgba", "AAAA*A=="}},
       "is not valid Base64"},
      {"image.from_bytes", {{"bytes", "R0lGODlhAQABAAAAACw="}}, "neither a PNG nor a JPEG"},
      {"image.from_bytes", {{"bytes", ""}}, "neither a PNG nor a JPEG"},
      {"image.from_path", {{"path", "relative.png"}}, "must be absolute"},
      {"image.from_path", {{"path", "/nonexistent/x.png"}}, "cannot open '/nonexistent/x.png'"},
      {"image.from_path", {{"path", "/dev/zero"}}, "is not a regular file"},
      {"image.size", {{"image", 0}}, "argument 'image' must be a resource id"},
      {"image.size", {{"image", -3}}, "argument 'image' must be a resource id"},
      {"image.size", {{"image", 1e300}}, "argument 'image' must be a resource id"},
      {"image.size", {{"image", 987654}}, "no resource with id 987654"},
      {"resources.close", {{"id", 987654}}, "no resource with id 987654"},
  };
  for (const Case& c : cases) {
    const std::string text = error(c.name, c.args);
    // The expected text is only a part of the message, since some messages also name the path or
    // value at fault.
    EXPECT_NE(text.find(c.text), std::string::npos) << c.name << " " << c.args << ": " << text;
  }
}

TEST_F(Builtins, ImagesFromRgbaAndEncodedBytes) {
  // Without "rgba" the picture starts as zero bytes, fully transparent: 3 * 2 * 4 = 24 of them.
  const json blank = ok("image.from_rgba", {{"width", 3}, {"height", 2}});
  EXPECT_EQ(ok("image.size", {{"image", blank}}), (json{{"width", 3}, {"height", 2}}));
  EXPECT_EQ(decode64(ok("image.rgba", {{"image", blank}}).get<std::string>().c_str()),
            std::vector<std::uint8_t>(24, 0));

  const json raw = ok("image.from_rgba", {{"width", 1}, {"height", 1}, {"rgba", {9, 8, 7, 6}}});
  EXPECT_EQ(ok("image.rgba", {{"image", raw}}), "CQgHBg==");
  EXPECT_NE(raw, blank);

  const json png = ok("image.from_bytes", {{"bytes", kPng}});
  EXPECT_EQ(ok("image.size", {{"image", png}}), (json{{"width", 2}, {"height", 1}}));
  // Colours are not multiplied by alpha: the half-transparent pixel keeps blue at 255 beside its
  // alpha of 128.
  EXPECT_EQ(decode64(ok("image.rgba", {{"image", png}}).get<std::string>().c_str()),
            (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 128}));

  const json jpeg = ok("image.from_bytes", {{"bytes", kJpeg}});
  const auto pixels = decode64(ok("image.rgba", {{"image", jpeg}}).get<std::string>().c_str());
  // The next lines index into the pixels, so a wrong size must stop the test here: 2 * 2 * 4 = 16
  // bytes.
  ASSERT_EQ(pixels.size(), 16u);
  EXPECT_LT(pixels[0], 16);  // lossy green
  EXPECT_GT(pixels[1], 240);
  EXPECT_EQ(pixels[3], 255);  // no alpha in JPEG: opaque

  // Closed is gone; the others stay.
  EXPECT_EQ(ok("resources.close", {{"id", png}}), nullptr);
  EXPECT_NE(error("image.size", {{"image", png}}).find("no resource"), std::string::npos);
  EXPECT_EQ(ok("image.size", {{"image", jpeg}}), (json{{"width", 2}, {"height", 2}}));
}

TEST_F(Builtins, ImagesHeldAtOnceHaveABudget) {
  const json largest = {{"width", 4096}, {"height", 4096}};
  // One such picture takes 64 MiB, so four fill the 256 MiB budget exactly when nothing else is
  // held.
  const std::uint64_t each = 4096ull * 4096 * 4;
  std::vector<json> held;
  // Bounded: a refused call holds nothing, and must end the test, not spin.
  const std::uint64_t room = (shell::kMaxHeldImageBytes - shell::held_image_bytes()) / each;
  for (std::uint64_t i = 0; i < room; ++i) {
    const Answer a = call("image.from_rgba", largest);
    ASSERT_TRUE(a.ok) << "image " << i + 1 << " of " << room << ": " << a.value;
    held.push_back(a.value);
  }
  ASSERT_FALSE(held.empty());
  // Makes sure the budget really is used up, or the refusals below would prove nothing.
  ASSERT_GT(shell::held_image_bytes() + each, shell::kMaxHeldImageBytes);
  EXPECT_NE(error("image.from_rgba", largest).find("images would take more than 256 MiB together"),
            std::string::npos);
  // The budget covers decoded pictures too. This one needs only 2 * 1 * 4 = 8 bytes, but a full
  // budget has no room even for that.
  EXPECT_NE(error("image.from_bytes", {{"bytes", kPng}}).find("more than 256 MiB"),
            std::string::npos);
  // Closing a picture must give its bytes back at once, so that another of the same size fits.
  ok("resources.close", {{"id", held.back()}});
  ok("image.from_rgba", largest);
}

// The core's checks, then this platform's decoder.
shell::Result<std::shared_ptr<shell::Image>> decode(std::span<const std::uint8_t> bytes) {
  return shell::decode_image(bytes, shell::gtk::decode_pixels);
}

TEST(ImageDecode, RefusesOversizedAndDamagedPicturesBeforeDecoding) {
  // A PNG header that claims 100000 x 100000 pixels and carries nothing.
  std::vector<std::uint8_t> huge = decode64(kPng);
  // 33 bytes are the 8-byte signature and the 25-byte IHDR chunk. Width sits at offset 16 and
  // height at 20, and 00 01 86 A0 is 100000. The chunk's checksum is left stale, yet the error
  // must be about the size.
  huge.resize(33);
  huge[16] = 0x00, huge[17] = 0x01, huge[18] = 0x86, huge[19] = 0xA0;
  huge[20] = 0x00, huge[21] = 0x01, huge[22] = 0x86, huge[23] = 0xA0;
  auto r = decode(huge);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find("100000 x 100000 pixels is larger than allowed"),
            std::string::npos)
      << r.error().message;

  std::vector<std::uint8_t> cut = decode64(kPng);
  // Seven bytes past the IHDR chunk, so the data ends inside the length and type fields of the
  // next one.
  cut.resize(40);
  r = decode(cut);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find("cut off"), std::string::npos) << r.error().message;

  // Whole, but a byte of its image data changed.
  std::vector<std::uint8_t> damaged = decode64(kPng);
  // XOR with a nonzero value always changes the byte. The chunks stay complete, so the picture
  // passes the check for a cut and fails only in decoding.
  damaged[45] ^= 0x55;
  r = decode(damaged);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find("could not be decoded"), std::string::npos) << r.error().message;

  std::vector<std::uint8_t> jpeg_header_only = decode64(kJpeg);
  jpeg_header_only.resize(20);
  r = decode(jpeg_header_only);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find("JPEG data ends before its frame header"), std::string::npos);
}

TEST(ImageDecode, RefusesPicturesCutOffBeforeTheirEnd) {
  // Because the image data is stored uncompressed, it makes up nearly the whole file, and a cut at
  // half the size is sure to fall inside it.
  const std::vector<std::uint8_t> png = make_png(256, 256);
  auto whole = decode(png);
  ASSERT_TRUE(whole.has_value()) << whole.error().message;
  EXPECT_EQ((*whole)->width(), 256u);
  EXPECT_EQ((*whole)->rgba()[4 * (256 * 3 + 5)], 5);  // x of pixel (5, 3)

  const std::vector<std::uint8_t> jpeg = decode64(kJpeg);
  // Its frame header's first component reads FF D9, the end marker's bytes.
  std::vector<std::uint8_t> jpeg_end_in_frame = jpeg;
  // FF C0 marks a baseline frame header. If it were not found, the offset would equal the size and
  // the assertion below would stop the test before any write.
  const std::size_t frame = std::size_t(
      std::ranges::search(jpeg, std::array<std::uint8_t, 2>{0xFF, 0xC0}).begin() - jpeg.begin());
  ASSERT_LT(frame + 19, jpeg.size());
  // Marker, length, precision, height, width and component count take 10 bytes, so these two are
  // the first component's id and sampling factors. Cut at frame + 12, the file ends in FF D9
  // without being complete.
  jpeg_end_in_frame[frame + 10] = 0xFF, jpeg_end_in_frame[frame + 11] = 0xD9;
  // A comment after the frame header that holds FF D9.
  std::vector<std::uint8_t> jpeg_end_in_comment = jpeg;
  // A segment's length counts its own two bytes but not the marker. A header with three components
  // has length 17, so the next segment starts at frame + 19.
  const std::size_t after_frame = frame + 2 + (std::size_t(jpeg[frame + 2]) << 8 | jpeg[frame + 3]);
  const std::array<std::uint8_t, 6> comment{0xFF, 0xFE, 0x00, 0x04, 0xFF, 0xD9};
  jpeg_end_in_comment.insert(jpeg_end_in_comment.begin() + std::ptrdiff_t(after_frame),
                             comment.begin(), comment.end());
  // The comment alone must do no harm, so that the later refusal of this data can only come from
  // the cut.
  ASSERT_TRUE(decode(jpeg_end_in_comment).has_value());
  // The data is held by reference, so the vectors above must outlive the table. The size is the
  // number of bytes kept, and the message must match in full.
  struct Cut {
    const char* what;
    const std::vector<std::uint8_t>& data;
    std::size_t size;
    const char* says;
  };
  // The last two JPEG cases each contain FF D9 before the real end: one as the final two bytes,
  // one inside a comment. Neither looking at the last bytes nor searching for the marker anywhere
  // would catch both.
  const Cut cuts[] = {
      {"PNG cut in its image data", png, png.size() / 2, "the PNG data is cut off before its end"},
      {"PNG without its last chunk", png, png.size() - 12,
       "the PNG data is cut off before its end"},
      {"PNG cut in its last chunk", png, png.size() - 3, "the PNG data is cut off before its end"},
      {"JPEG without its end marker", jpeg, jpeg.size() - 2,
       "the JPEG data is cut off before its end"},
      {"JPEG cut in its scan", jpeg, jpeg.size() - 8, "the JPEG data is cut off before its end"},
      {"JPEG cut in its frame header", jpeg_end_in_frame, frame + 12,
       "the JPEG data is cut off before its end"},
      {"JPEG cut in its scan, a comment holding FF D9", jpeg_end_in_comment,
       jpeg_end_in_comment.size() - 8,
       "the JPEG data is cut off before its end"},
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint8_t> cut(c.data.begin(), c.data.begin() + std::ptrdiff_t(c.size));
    auto r = decode(cut);
    ASSERT_FALSE(r.has_value()) << "decoded as " << (*r)->width() << " x " << (*r)->height();
    EXPECT_EQ(r.error().message, c.says);
  }
}

TEST_F(Builtins, ImagePathsWithANulAreRefusedNotCut) {
  // A real picture under the name the path would be cut to.
  const std::string dir = testing::TempDir() + "image-nul";
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/x.png";
  const std::vector<std::uint8_t> png = make_png(4, 4);
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the command reads it.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  // Proves that the file opens under its plain name, so the refusals below are due to the NUL
  // alone.
  EXPECT_EQ(ok("image.size", {{"image", ok("image.from_path", {{"path", file}})}}),
            (json{{"width", 4}, {"height", 4}}));
  // The explicit lengths matter: built from a plain C string, "\0.txt" would be empty and the path
  // would hold no NUL. The cases put it in the middle, at the start and at the end.
  for (const std::string& path : {file + std::string("\0.txt", 5), std::string("\0", 1) + file,
                                  file + std::string(1, '\0')}) {
    EXPECT_EQ(error("image.from_path", {{"path", path}}),
              "the image path must not contain a NUL character");
  }
}

// A second resource type, needed to ask for an image under the id of something else. Its kind
// appears in the expected error text.
struct Other final : shell::Resource {
  static constexpr std::string_view kKind = "menu";
  std::string_view kind() const override { return kKind; }
};

TEST(ResourceTable, IdsAreFreshAndLookupsTyped) {
  shell::ResourceTable table;
  const auto image = table.add(shell::Image::blank(1, 1).value());
  const auto other = table.add(std::make_shared<Other>());
  EXPECT_NE(image, other);
  EXPECT_TRUE(table.get<shell::Image>(image).has_value());
  const auto wrong = table.get<shell::Image>(other);
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().message,
            "resource " + std::to_string(other) + " is a menu, not an image");
  // Closing works once; a second close of the same id must report an error.
  ASSERT_TRUE(table.close(image).has_value());
  EXPECT_FALSE(table.close(image).has_value());
  // An id kept by a page after closing must not come to name a newer resource, so new ids keep
  // rising.
  EXPECT_GT(table.add(std::make_shared<Other>()), other);  // never reused
  EXPECT_EQ(table.size(), 2u);
}

TEST(CommandArgs, Base64RoundTrips) {
  // Lengths 0 to 6 cover each padding twice or more: none for 0, 3 and 6, two signs for 1 and 4,
  // one for 2 and 5.
  for (const std::string text : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    const std::string encoded = shell::args::base64(bytes);
    EXPECT_EQ(shell::args::from_base64(encoded, 100).value(), bytes) << encoded;
  }
  EXPECT_EQ(shell::args::base64(std::vector<std::uint8_t>{'f', 'o'}), "Zm8=");
  // In turn: padding missing, a sign in the middle, too many signs, a foreign character, and a
  // sign at the start.
  for (const char* bad : {"Zm8", "Zm=8", "Z===", "Zm8*", "=Zm8"}) {
    EXPECT_FALSE(shell::args::from_base64(bad, 100).has_value()) << bad;
  }
  // Eight characters decode to the six bytes of "foobar", one more than the limit of 5.
  EXPECT_FALSE(shell::args::from_base64("Zm9vYmFy", 5).has_value());
}

}  // namespace
