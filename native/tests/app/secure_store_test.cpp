/*
 * Checks the commands that keep the session tokens in the system credential store. A set validates
 * its argument, writes one fixed JSON form and stores it as UTF-16LE under a single target name; a
 * get decodes and validates that text again, and a clear removes the entry. The fixture looks at
 * the fake store directly, so what was written is checked apart from what the commands report. The
 * last test covers order: a write takes its turn when it is begun, not when it is carried out.
 */
#include <gtest/gtest.h>

#include "fakes/platform_fakes.hpp"
#include "secure_store.hpp"
#include "store_commands.hpp"
#include "utf8.hpp"

using nlohmann::json;
using platform::credential_error_kind;

namespace {

// Must equal the name the commands use, because the fixture reads and plants entries under it
// without going through them.
constexpr const char *target = "session.DoderiZirir";

// Gives the bytes of a stored secret, low byte first, for planting texts the commands would not
// write themselves.
std::vector<std::uint8_t> utf16(std::string_view text) {
  const std::string bytes = app::utf8::to_utf16le(text);
  return {bytes.begin(), bytes.end()};
}

class TokenStore : public ::testing::Test {
protected:
  // Reads around `tokens_get`, so a fault shared by writing and reading cannot hide. An absent
  // entry gives no value.
  std::optional<std::string> stored_text() const {
    auto entry = credentials.stored(target);
    if (!entry) return std::nullopt;
    return app::utf8::from_utf16le(std::string(entry->secret.begin(), entry->secret.end()));
  }
  void put_secret(std::vector<std::uint8_t> secret) {
    credentials.put({.target_name = target, .user_name = "session", .secret = std::move(secret)});
  }

  fakes::known_folders folders;
  fakes::registry registry;
  fakes::credential_store credentials;
  // Members are built in declaration order, so the fakes have to stand above the commands that are
  // made from them.
  app::store_commands commands{{.folders = folders, .registry = registry, .credentials = credentials}};
};

// A tokens argument whose JSON text is exactly `units` UTF-16 code units long.
json tokens_of_length(std::size_t units, std::string_view filler_char = "a") {
  // The frame is 28 units. The argument leaves `refresh` out, yet the written form includes it as
  // null, so its length counts too.
  const std::size_t frame = std::string(R"({"access":"","refresh":null})").size();
  // A character of four UTF-8 bytes is a surrogate pair in UTF-16 and counts as two units. The
  // length is exact then only when the rest is even: 1280 - 28 = 1252 units takes 626 such
  // characters.
  const std::size_t per = filler_char.size() == 4 ? 2 : 1;
  std::string access;
  for (std::size_t n = frame; n < units; n += per) access += filler_char;
  return json{{"access", access}};
}

}  // namespace

// Having no entry is a normal state, signed out, and not an error, so clearing twice does no harm.
TEST_F(TokenStore, MissingEntryIsNullForGetAndClear) {
  EXPECT_EQ(commands.tokens_get({}).value(), nullptr);
  EXPECT_EQ(commands.tokens_clear({}).value(), nullptr);
}

// The three forms of the argument end in the same stored text: a missing refresh becomes null, an
// extra member is dropped, and an array is turned into an object.
TEST_F(TokenStore, StoresTheWrittenFormInOneGenericCredential) {
  struct {
    const char *name;
    json tokens;
  } const cases[] = {
      {"null refresh", {{"access", "a1"}, {"refresh", nullptr}}},
      {"refresh left out", {{"access", "a1"}, {"extra", true}}},
      {"array form", json::array({"a1", nullptr})},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(commands.tokens_set({{"tokens", c.tokens}}).value(), nullptr);
    EXPECT_EQ(stored_text(), R"({"access":"a1","refresh":null})");
    EXPECT_EQ(commands.tokens_get({{"unknown", 1}}).value(), (json{{"access", "a1"}, {"refresh", nullptr}}));
  }
  EXPECT_EQ(commands.tokens_set({{"tokens", json::array({"\u0622", "r"})}}).value(), nullptr);
  EXPECT_EQ(stored_text(), "{\"access\":\"\u0622\",\"refresh\":\"r\"}");
  const auto entry = credentials.stored(target).value();
  EXPECT_EQ(entry.user_name, "session");
  EXPECT_EQ(entry.persistence, platform::credential_persistence::enterprise);
  EXPECT_EQ(entry.secret.size() % 2, 0U);  // UTF-16 without a terminating NUL
  // U+0622 takes one UTF-16 unit, just like the `x` standing in for it here, so the plain text's
  // length doubled gives the byte count.
  EXPECT_EQ(entry.secret.size(), 2 * std::string("{\"access\":\"x\",\"refresh\":\"r\"}").size());

  EXPECT_EQ(commands.tokens_clear({}).value(), nullptr);
  EXPECT_FALSE(credentials.stored(target));
}

TEST_F(TokenStore, RefusesMalformedArgumentsBeforeWriting) {
  struct {
    json args;
    std::string error;
  } const cases[] = {
      {json::object(),
       "invalid args `tokens` for command `tokens_set`: command tokens_set missing required key tokens"},
      {{{"tokens", {{"refresh", "r"}}}},
       "invalid args `tokens` for command `tokens_set`: missing field `access`"},
      {{{"tokens", {{"access", 5}}}},
       "invalid args `tokens` for command `tokens_set`: invalid type: integer `5`, expected a string"},
      {{{"tokens", {{"access", "a"}, {"refresh", false}}}},
       "invalid args `tokens` for command `tokens_set`: invalid type: boolean `false`, expected a string"},
      {{{"tokens", json::array({"a"})}},
       "invalid args `tokens` for command `tokens_set`: invalid length 1, expected struct Tokens with 2 "
       "elements"},
      {{{"tokens", "a"}},
       "invalid args `tokens` for command `tokens_set`: invalid type: string \"a\", expected struct Tokens"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(commands.tokens_set(c.args).error(), c.error);
  }
  // Validation comes before storage, so a bad argument cannot damage tokens that are already
  // stored.
  EXPECT_EQ(credentials.writes_started(), 0);
}

// 1280 units take 2560 bytes and fit; one more unit makes 2562 and is refused.
TEST_F(TokenStore, LengthLimitCountsUtf16Units) {
  const std::string refused =
      "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars";
  EXPECT_EQ(commands.tokens_set({{"tokens", tokens_of_length(1280)}}).value(), nullptr);
  EXPECT_EQ(credentials.stored(target)->secret.size(), 2560U);
  EXPECT_EQ(commands.tokens_set({{"tokens", tokens_of_length(1281)}}).error(), refused);
  // The emoji text holds 626 characters but still fills all 1280 units, so counting characters
  // would give a different limit. The next step up is 1282, because a surrogate pair adds two.
  EXPECT_EQ(commands.tokens_set({{"tokens", tokens_of_length(1280, "\U0001F3B5")}}).value(), nullptr);
  EXPECT_EQ(commands.tokens_set({{"tokens", tokens_of_length(1282, "\U0001F3B5")}}).error(), refused);
  EXPECT_EQ(credentials.stored(target)->secret.size(), 2560U);  // the refused texts wrote nothing
}

// Decoding comes first, then JSON, then the fields. Three bytes cannot be whole UTF-16 units, and
// the bytes 00 D8 form the high surrogate D800, which has no partner in the `a` after it.
// Duplicate members are an error and the last one does not win.
TEST_F(TokenStore, StoredTextsThatAreNotTokens) {
  struct {
    const char *name;
    std::vector<std::uint8_t> secret;
    std::string error;  // empty: reader's own text, only checked to be there
  } const cases[] = {
      {"odd byte count", {'{', 0, '}'}, "Data is not UTF-8 encoded"},
      {"unpaired surrogate", {0x00, 0xD8, 'a', 0}, "Data is not UTF-8 encoded"},
      {"not json", utf16("hello"), ""},
      {"text after the value", utf16(R"({"access":"a"} x)"), ""},
      {"byte-order mark", utf16("\uFEFF{\"access\":\"a\"}"), ""},
      {"duplicate member", utf16(R"({"access":"a","access":"b"})"), "duplicate field `access`"},
      {"missing access", utf16(R"({"refresh":"r"})"), "missing field `access`"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    put_secret(c.secret);
    const auto got = commands.tokens_get({});
    ASSERT_FALSE(got.has_value());
    if (c.error.empty()) {
      EXPECT_FALSE(got.error().empty());
    } else {
      EXPECT_EQ(got.error(), c.error);
    }
    EXPECT_TRUE(credentials.stored(target));  // never deleted on its own
  }
  // The array form and surrounding blanks are accepted when reading too, although a set writes
  // neither.
  put_secret(utf16(" [\"a\", \"r\"] "));
  EXPECT_EQ(commands.tokens_get({}).value(), (json{{"access", "a"}, {"refresh", "r"}}));
}

// The text depends on the kind of error; the numeric code shows up only for the kind `other`, as
// with 112.
TEST_F(TokenStore, StoreFailuresBecomeTheirTexts) {
  struct {
    credential_error_kind kind;
    std::uint32_t code;
    std::string text;
  } const cases[] = {
      {credential_error_kind::no_logon_session, 1312,
       "Couldn't access platform secure storage: Windows ERROR_NO_SUCH_LOGON_SESSION"},
      {credential_error_kind::bad_username, 2202,
       "Platform secure storage failure: Windows ERROR_BAD_USERNAME"},
      {credential_error_kind::invalid_flags, 1004,
       "Platform secure storage failure: Windows ERROR_INVALID_FLAGS"},
      {credential_error_kind::invalid_parameter, 87,
       "Platform secure storage failure: Windows ERROR_INVALID_PARAMETER"},
      {credential_error_kind::other, 112, "Platform secure storage failure: Windows error code 112"},
  };
  const json args = {{"tokens", {{"access", "a"}}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const platform::credential_error e{.kind = c.kind, .code = c.code};
    // The failure is armed again before each of the three commands, so each one meets it.
    credentials.fail_next(e);
    EXPECT_EQ(commands.tokens_get({}).error(), c.text);
    credentials.fail_next(e);
    EXPECT_EQ(commands.tokens_set(args).error(), c.text);
    credentials.fail_next(e);
    EXPECT_EQ(commands.tokens_clear({}).error(), c.text);
  }
}

TEST_F(TokenStore, AWriteThatLandsLateNeverUndoesALaterOne) {
  ASSERT_TRUE(commands.tokens_set({{"tokens", {{"access", "old"}}}}));
  // Beginning a command fixes its place in the order, and calling the returned function carries it
  // out. Here the refresh is begun before the sign-out but finished after it, and storing it would
  // sign the user in again.
  auto refresh = commands.begin_tokens_set({{"tokens", {{"access", "refreshed"}}}});
  auto sign_out = commands.begin_tokens_clear({});
  EXPECT_EQ(sign_out().value(), nullptr);
  // A dropped write still reports success, so the caller cannot tell it from one that was stored.
  EXPECT_EQ(refresh().value(), nullptr);  // issued before the clear: dropped
  EXPECT_EQ(commands.tokens_get({}).value(), nullptr);

  // Begun after the clear, so it is the newest command and its tokens are stored. The clear blocks
  // earlier writes, not later ones.
  auto sign_in = commands.begin_tokens_set({{"tokens", {{"access", "new"}}}});
  EXPECT_EQ(sign_in().value(), nullptr);
  EXPECT_EQ(commands.tokens_get({}).value()["access"], "new");
}
