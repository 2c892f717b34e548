// The image group: pictures that pages make (blank or from RGBA, from PNG
// or JPEG bytes, from a file) and read back; they live in the resource
// table until the page closes them. Bytes travel as Base64 text.
#include "commands/group_support.hpp"
#include "commands/resources.hpp"
#include "image/image.hpp"

namespace shell {

namespace {

// The id of a picture made, now in the resource table.
Result<json> keep(const AppHandle& app, Result<std::shared_ptr<Image>> image) {
  if (!image) return std::unexpected(image.error());
  return ResourceTable::of(app).add(std::move(*image));
}

Result<std::shared_ptr<Image>> image_arg(const json& args, const AppHandle& app) {
  auto id = args::id(args, "image");
  if (!id) return std::unexpected(id.error());
  return ResourceTable::of(app).get<Image>(*id);
}

ImageDecoder decoder_of(const AppHandle& app) {
  return [&rt = runtime(app)](ImageFormat format, std::span<const std::uint8_t> bytes) {
    return rt.decode_image(format, bytes);
  };
}

}  // namespace

void add_image_commands(CommandRegistry& r) {
  add_on_main(
      r, "image", "from_rgba", [](const json& args, const Caller&, AppHandle& app) -> Result<json> {
        auto width = args::integer(args, "width", 1, kMaxImageSide);
        if (!width) return std::unexpected(width.error());
        auto height = args::integer(args, "height", 1, kMaxImageSide);
        if (!height) return std::unexpected(height.error());
        if (auto c = check_image_size(std::uint64_t(*width), std::uint64_t(*height)); !c) {
          return std::unexpected(c.error());
        }
        Result<std::shared_ptr<Image>> image;
        if (args::find(args, "rgba")) {
          auto rgba = args::bytes(args, "rgba", std::size_t(*width) * std::size_t(*height) * 4);
          if (!rgba) return std::unexpected(rgba.error());
          image = Image::make(std::uint32_t(*width), std::uint32_t(*height), std::move(*rgba));
        } else {
          image = Image::blank(std::uint32_t(*width), std::uint32_t(*height));
        }
        return keep(app, std::move(image));
      });
  // Decoded off the event loop: a large picture takes a good part of a second.
  add_off_main(r, "image", "from_bytes",
               [](const json& args, const Caller&, AppHandle& app) -> Result<json> {
                 auto bytes = args::bytes(args, "bytes", kMaxEncodedImageBytes);
                 if (!bytes) return std::unexpected(bytes.error());
                 return keep(app, decode_image(*bytes, decoder_of(app)));
               });
  add_off_main(r, "image", "from_path",
               [](const json& args, const Caller&, AppHandle& app) -> Result<json> {
                 auto path = args::text(args, "path");
                 if (!path) return std::unexpected(path.error());
                 return keep(app, load_image(*path, decoder_of(app)));
               });
  // Encoded off the event loop too: a large picture's text is tens of
  // megabytes. Pictures never change once made, so any thread may read one.
  add_off_main(r, "image", "rgba",
               [](const json& args, const Caller&, AppHandle& app) -> Result<json> {
                 auto image = image_arg(args, app);
                 if (!image) return std::unexpected(image.error());
                 return args::base64((*image)->rgba());
               });
  add_on_main(r, "image", "size",
              [](const json& args, const Caller&, AppHandle& app) -> Result<json> {
                auto image = image_arg(args, app);
                if (!image) return std::unexpected(image.error());
                return size_json((*image)->width(), (*image)->height());
              });
}

}  // namespace shell
