#pragma once
// Reading the arguments of a built-in command. Page arguments are
// untrusted: every reader checks the type and range and says what it
// expected, by the argument's name.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/resources.hpp"
#include "shell/result.hpp"

namespace shell::args {

using nlohmann::json;

// The arguments must be an object; a call without arguments (null) reads
// as an empty one.
Result<> expect_object(const json& args);

// The value under `key`, or nothing when it is absent or null.
const json* find(const json& args, std::string_view key);

Result<std::string> text(const json& args, std::string_view key);
Result<std::optional<std::string>> optional_text(const json& args, std::string_view key);
Result<bool> boolean(const json& args, std::string_view key);
Result<std::optional<bool>> optional_boolean(const json& args, std::string_view key);
// A finite number within [min, max].
Result<double> number(const json& args, std::string_view key, double min, double max);
Result<std::optional<double>> optional_number(const json& args, std::string_view key, double min,
                                              double max);
// A whole number within [min, max].
Result<std::int64_t> integer(const json& args, std::string_view key, std::int64_t min,
                             std::int64_t max);
Result<std::vector<std::string>> texts(const json& args, std::string_view key);
Result<ResourceTable::Id> id(const json& args, std::string_view key);
Result<std::optional<ResourceTable::Id>> optional_id(const json& args, std::string_view key);
// Bytes as Base64 text, or as an array of numbers 0 to 255; at most
// `max_bytes` of them.
Result<std::vector<std::uint8_t>> bytes(const json& args, std::string_view key,
                                        std::size_t max_bytes);

std::string base64(std::span<const std::uint8_t> data);
std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text, std::size_t max_bytes);

}  // namespace shell::args
