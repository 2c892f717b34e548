#pragma once
// Objects that the shell keeps for page script (images, menus, tray icons),
// which pages hold by number and release when done.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/app_handle.hpp"
#include "shell/result.hpp"

namespace shell {

class Resource {
 public:
  virtual ~Resource() = default;
  // What the page calls this kind of object, for error texts: "image".
  virtual std::string_view kind() const = 0;
};

class ResourceTable {
 public:
  // Ids are small whole numbers, never 0, never reused, and exact in a
  // JavaScript number.
  using Id = std::uint64_t;

  Id add(std::shared_ptr<Resource> resource);
  // The object under `id`, if it is a T (T names its kind in `kKind`).
  template <class T>
  Result<std::shared_ptr<T>> get(Id id) const {
    auto found = find(id);
    if (!found) return std::unexpected(found.error());
    auto typed = std::dynamic_pointer_cast<T>(*found);
    if (!typed) {
      return fail("resource " + std::to_string(id) + " is " + article((*found)->kind()) + ", not " +
                  article(T::kKind));
    }
    return typed;
  }
  Result<std::shared_ptr<Resource>> find(Id id) const;
  // Drops the table's reference; the object goes when its last user does.
  Result<> close(Id id);
  std::size_t size() const;
  // Drops every reference the table holds: at the end, so that what the
  // objects leave outside the process (files, icons) goes with them.
  void clear();

  // The table of the running application, made on first use.
  static ResourceTable& of(const AppHandle& app);

  // "an image", "a menu": the kind with its article, for error texts.
  static std::string article(std::string_view kind);

 private:

  mutable std::mutex mutex_;
  Id next_ = 1;
  std::map<Id, std::shared_ptr<Resource>> resources_;
};

// Reads a resource id from a page argument: a whole number from 1 up.
Result<ResourceTable::Id> resource_id(const nlohmann::json& value, std::string_view what);

}  // namespace shell
