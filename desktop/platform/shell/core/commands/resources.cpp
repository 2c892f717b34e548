/*
 * Keeps shared objects in a map under numeric ids, so that a caller can hold a number in place of
 * a pointer. One mutex guards the map and the id counter. Lookups copy the shared pointer under
 * that lock, while close and clear take references out under it and let them go afterwards.
 * resource_id turns a JSON argument into an id before a lookup, without checking that the table
 * holds it.
 */
#include "commands/resources.hpp"

#include <cmath>

namespace shell {

namespace {

// 2^53 - 1 = 9007199254740991. Above 2^53 neighbouring whole numbers share a double: 2^53 + 1
// rounds to 2^53, so two ids could look the same.
constexpr std::uint64_t kLargestExactInteger = (std::uint64_t(1) << 53) - 1;

}  // namespace

ResourceTable::Id ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  const Id id = next_++;
  resources_.emplace(id, std::move(resource));
  return id;
}

Result<std::shared_ptr<Resource>> ResourceTable::find(Id id) const {
  std::lock_guard lock(mutex_);
  const auto it = resources_.find(id);
  if (it == resources_.end()) return fail("no resource with id " + std::to_string(id));
  // The copied pointer keeps the object alive for the caller even if the id is closed right after.
  return it->second;
}

Result<> ResourceTable::close(Id id) {
  std::shared_ptr<Resource> gone;  // destroyed outside the lock
  {
    std::lock_guard lock(mutex_);
    const auto it = resources_.find(id);
    if (it == resources_.end()) return fail("no resource with id " + std::to_string(id));
    // Moved out first, so that erase destroys only an empty pointer. A destructor that calls back
    // into the table would deadlock if it ran under this mutex.
    gone = std::move(it->second);
    resources_.erase(it);
  }
  return {};
}

void ResourceTable::clear() {
  std::map<Id, std::shared_ptr<Resource>> gone;  // destroyed outside the lock
  {
    std::lock_guard lock(mutex_);
    gone.swap(resources_);
  }
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return resources_.size();
}

ResourceTable& ResourceTable::of(const AppHandle& app) { return *app.made_state<ResourceTable>(); }

std::string ResourceTable::article(std::string_view kind) {
  // Only a lower-case first letter is looked at; an empty kind gets "a ".
  const bool vowel =
      !kind.empty() && std::string_view("aeiou").find(kind.front()) != std::string_view::npos;
  return (vowel ? "an " : "a ") + std::string(kind);
}

Result<ResourceTable::Id> resource_id(const nlohmann::json& value, std::string_view what) {
  const std::string name(what);
  if (value.is_number_unsigned() || value.is_number_integer()) {
    // Tested as signed first, because -1 read as unsigned would become 2^64 - 1.
    if (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() < 1) {
      return fail(name + " must be a resource id (a whole number from 1)");
    }
    const auto id = value.get<std::uint64_t>();
    if (id >= 1 && id <= kLargestExactInteger) return id;
  } else if (value.is_number_float()) {
    const double d = value.get<double>();
    // The range is checked before the cast, which is undefined for values that do not fit. 3.0
    // passes as 3; 3.5 is refused.
    if (std::isfinite(d) && d >= 1 && d <= double(kLargestExactInteger) && std::floor(d) == d) {
      return ResourceTable::Id(d);
    }
  }
  return fail(name + " must be a resource id (a whole number from 1)");
}

}  // namespace shell
