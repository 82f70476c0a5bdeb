/*
 * Turns a command's JSON arguments into typed C++ values, or into an error text that names the key
 * and the command. The typed readers look the key up through arg, then check the JSON type before
 * they convert. A missing key or a wrong type comes back as the error side of std::expected rather
 * than as an exception.
 */
#include "shell/args.hpp"

#include <fmt/format.h>

namespace shell {

using nlohmann::json;

std::string invalid_args(std::string_view key, std::string_view command, std::string_view message) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, message);
}

std::string describe_json(const json &value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
    case json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    // The parser stores whole numbers without a minus sign as unsigned, so 5 lands here and -5 in
    // the case above. Read as int64_t, a value above that type's maximum would print as a negative
    // number.
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    // dump() keeps the fraction: 1.0 prints as `1.0`, where fmt given the double would print `1`.
    case json::value_t::number_float:
      return fmt::format("floating point `{}`", value.dump());
    case json::value_t::string:
      return fmt::format("string {}", value.dump());
    case json::value_t::object:
      return "map";
    case json::value_t::array:
      return "sequence";
    case json::value_t::binary:
      return "byte array";
    case json::value_t::discarded:
      return "nothing";
  }
  return "nothing";
}

std::string wrong_type(const json &found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json(found), expected);
}

std::string invalid_value(const json &found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe_json(found), expected);
}

std::string missing_field(std::string_view key) {
  return fmt::format("missing field `{}`", key);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

// The pointer refers into `args`, so it is usable only while that value lives unchanged. Arguments
// that are not an object give the same error as a missing key. A key present with a null value
// counts as found, and the typed readers then refuse it as "invalid type: null".
std::expected<const json *, std::string> arg(const json &args, std::string_view key,
                                             std::string_view command) {
  if (args.is_object()) {
    const auto it = args.find(key);
    if (it != args.end()) return &*it;
  }
  return std::unexpected(
      invalid_args(key, command, fmt::format("command {} missing required key {}", command, key)));
}

std::expected<std::string, std::string> string_arg(const json &args, std::string_view key,
                                                   std::string_view command) {
  auto value = arg(args, key, command);
  if (!value) return std::unexpected(std::move(value.error()));
  // Nothing is coerced: the number 5 here ends as "invalid type: integer `5`, expected a string".
  if (!(*value)->is_string())
    return std::unexpected(invalid_args(key, command, wrong_type(**value, "a string")));
  return (*value)->get<std::string>();
}

std::expected<bool, std::string> bool_arg(const json &args, std::string_view key, std::string_view command) {
  auto value = arg(args, key, command);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!(*value)->is_boolean())
    return std::unexpected(invalid_args(key, command, wrong_type(**value, "a boolean")));
  return (*value)->get<bool>();
}

}  // namespace shell
