#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace shell {

// Readers for a command's JSON argument object. Every failure is the text the page's
// call rejects with: "invalid args `KEY` for command `NAME`: MESSAGE".

// The full rejection text for one argument.
[[nodiscard]] std::string invalid_args(std::string_view key, std::string_view command,
                                       std::string_view message);

// How a JSON reader names what it found: "null", "boolean `true`", "integer `-1`",
// "floating point `12.5`", "string \"abc\"", "map", "sequence".
[[nodiscard]] std::string describe_json(const nlohmann::json &value);

// "invalid type: FOUND, expected EXPECTED"
[[nodiscard]] std::string wrong_type(const nlohmann::json &found, std::string_view expected);
// "invalid value: FOUND, expected EXPECTED"
[[nodiscard]] std::string invalid_value(const nlohmann::json &found, std::string_view expected);
// "missing field `KEY`"
[[nodiscard]] std::string missing_field(std::string_view key);
// "invalid length N, expected EXPECTED"
[[nodiscard]] std::string invalid_length(std::size_t length, std::string_view expected);

// The value under `key`, or the rejection for a missing key
// ("command NAME missing required key KEY"). `args` must outlive the returned pointer.
[[nodiscard]] std::expected<const nlohmann::json *, std::string> arg(const nlohmann::json &args,
                                                                     std::string_view key,
                                                                     std::string_view command);

// Typed readers: missing key or wrong JSON type are rejected with the texts above.
[[nodiscard]] std::expected<std::string, std::string> string_arg(const nlohmann::json &args,
                                                                 std::string_view key,
                                                                 std::string_view command);
[[nodiscard]] std::expected<bool, std::string> bool_arg(const nlohmann::json &args, std::string_view key,
                                                        std::string_view command);

}  // namespace shell
