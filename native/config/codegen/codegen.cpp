// Build-time generator: resolves the application context (context.json with the chosen
// profile of build.json), the permission set (native/permissions) and the embedded front
// end (Brotli-compressed, with the SHA-256 hash of every script) into one C++ source.
//
// usage: codegen CONFIG_DIR PERMISSIONS_DIR WEB_DIR PROFILE OUT_CPP [DEPFILE]
//
// A profile value "@file:PATH" stands for the base64 of that file's bytes, PATH relative to
// the repository (two folders above CONFIG_DIR): keys made at set-up are never committed.
// DEPFILE, when given, lists every file read, for the build's dependency scan.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

[[noreturn]] void fail(const std::string &message) {
  std::fprintf(stderr, "codegen: %s\n", message.c_str());
  std::exit(1);
}

// Every input file read, for the depfile.
std::vector<fs::path> &inputs() {
  static std::vector<fs::path> files;
  return files;
}

std::string read_text(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// An input of the generated source: read, and named in the depfile.
std::string read_input(const fs::path &path) {
  inputs().push_back(path);
  return read_text(path);
}

ordered_json read_json(const fs::path &path) {
  try {
    return ordered_json::parse(read_input(path));
  } catch (const std::exception &e) {
    fail(path.string() + ": " + e.what());
  }
}

// Replaces every {key} in the strings of `value` with the profile's value.
void substitute(ordered_json &value, const ordered_json &profile) {
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
      if (text[i] == '{') {
        const auto close = text.find('}', i);
        if (close != std::string::npos) {
          const std::string key = text.substr(i + 1, close - i - 1);
          const auto it = profile.find(key);
          if (it == profile.end() || !it->is_string()) fail("unknown build value {" + key + "}");
          out += it->get<std::string>();
          i = close + 1;
          continue;
        }
      }
      out += text[i++];
    }
    value = out;
  } else if (value.is_array() || value.is_object()) {
    for (auto &item : value) substitute(item, profile);
  }
}

std::string base64(const unsigned char *data, std::size_t size) {
  std::string out(4 * ((size + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string sha256_source(const std::string &bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1)
    fail("sha256 failed");
  return "'sha256-" + base64(digest, size) + "'";
}

std::string brotli(const std::string &bytes) {
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) size = bytes.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t *>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t *>(out.data())))
    fail("brotli failed");
  out.resize(size);
  return out;
}

// Hashes of the inline <script> elements (those without a src attribute) of a page.
std::vector<std::string> inline_script_hashes(const std::string &html) {
  std::vector<std::string> hashes;
  std::size_t at = 0;
  while ((at = html.find("<script", at)) != std::string::npos) {
    const auto tag_end = html.find('>', at);
    if (tag_end == std::string::npos) break;
    const std::string tag = html.substr(at, tag_end - at);
    const auto close = html.find("</script>", tag_end);
    if (close == std::string::npos) break;
    if (tag.find(" src=") == std::string::npos) {
      const std::string body = html.substr(tag_end + 1, close - tag_end - 1);
      if (!body.empty()) hashes.push_back(sha256_source(body));
    }
    at = close;
  }
  std::sort(hashes.begin(), hashes.end());
  return hashes;
}

// Replaces each "@file:PATH" value of the profile with the base64 of the file's bytes.
void read_file_values(ordered_json &profile, const std::string &profile_name, const fs::path &repo) {
  constexpr std::string_view prefix = "@file:";
  for (auto &[key, value] : profile.items()) {
    if (!value.is_string()) continue;
    const std::string text = value.get<std::string>();
    if (text.rfind(prefix, 0) != 0) continue;
    const fs::path file = repo / text.substr(prefix.size());
    if (std::error_code ec; !fs::is_regular_file(file, ec))
      fail("build profile " + profile_name + ": " + key + " is read from " + file.string() +
           ", which does not exist (./dev setup makes it)");
    const std::string bytes = read_input(file);
    value = base64(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
  }
}

// A Makefile rule naming every input, with spaces escaped.
void write_depfile(const fs::path &depfile, const fs::path &out_path) {
  const auto escaped = [](const fs::path &path) {
    std::string out;
    for (const char c : path.string()) {
      if (c == ' ' || c == '#') out += '\\';
      if (c == '$') out += '$';
      out += c;
    }
    return out;
  };
  std::ostringstream text;
  text << escaped(out_path) << ":";
  for (const auto &file : inputs()) text << " \\\n  " << escaped(file);
  text << "\n";
  std::ofstream file(depfile, std::ios::binary);
  file << text.str();
  if (!file) fail("cannot write " + depfile.string());
}

ordered_json resolve_permissions(const fs::path &dir, const ordered_json &profile) {
  const auto areas = read_json(dir / "areas.json");
  auto windows = read_json(dir / "windows.json");
  substitute(windows, profile);

  std::set<std::string> known;
  for (const auto &[area, body] : areas.items()) {
    if (area == "comment") continue;
    for (const auto &command : body.at("commands"))
      known.insert("plugin:" + area + "|" + command.get<std::string>());
  }

  std::map<std::string, ordered_json> commands;
  ordered_json scopes = ordered_json::object();
  int next_scope = 1;
  for (const auto &[window, grants] : windows.items()) {
    if (window == "comment") continue;
    for (const auto &grant : grants) {
      const std::string area = grant.at("area");
      if (!areas.contains(area)) fail("unknown area " + area);
      const auto &names = grant.contains("set") ? areas.at(area).at(grant.at("set").get<std::string>())
                                                : grant.at("commands");
      for (const auto &command : names) {
        const std::string full = "plugin:" + area + "|" + command.get<std::string>();
        if (!known.contains(full)) fail(full + " is granted but not listed in areas.json");
        ordered_json entry = {{"window", window}};
        if (grant.contains("scope")) {
          ordered_json scope = {{"allow", ordered_json::array()}, {"deny", ordered_json::array()}};
          for (const auto &url : grant.at("scope").at("allow")) scope["allow"].push_back({{"url", url}});
          for (const auto &url : grant.at("scope").at("deny")) scope["deny"].push_back({{"url", url}});
          entry["scope"] = next_scope;
          scopes[std::to_string(next_scope++)] = scope;
        }
        commands[full].push_back(entry);
      }
    }
  }
  ordered_json out;
  out["commands"] = ordered_json::object();
  for (auto &[name, grants] : commands) out["commands"][name] = grants;
  out["scopes"] = scopes;
  out["known"] = ordered_json(std::vector<std::string>(known.begin(), known.end()));
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 6 && argc != 7)
    fail("usage: codegen CONFIG_DIR PERMISSIONS_DIR WEB_DIR PROFILE OUT_CPP [DEPFILE]");
  const fs::path config_dir = fs::absolute(argv[1]), permissions_dir = argv[2], web_dir = argv[3];
  const std::string profile_name = argv[4];
  const fs::path out_path = argv[5];

  const auto build = read_json(config_dir / "build.json");
  if (!build.at("profiles").contains(profile_name)) fail("no build profile " + profile_name);
  auto profile = build.at("profiles").at(profile_name);
  read_file_values(profile, profile_name, config_dir.parent_path().parent_path());

  auto context = read_json(config_dir / "context.json");
  context.erase("comment");
  substitute(context, profile);
  context["build"] = profile;
  context["permissions"] = resolve_permissions(permissions_dir, profile);

  // The front end's files, in a stable order.
  std::vector<fs::path> files;
  if (fs::is_directory(web_dir)) {
    for (const auto &entry : fs::recursive_directory_iterator(web_dir))
      if (entry.is_regular_file()) files.push_back(entry.path());
  } else {
    std::fprintf(stderr, "codegen: warning: %s does not exist; no pages embedded\n",
                 web_dir.string().c_str());
  }
  std::sort(files.begin(), files.end());

  std::vector<std::string> script_hashes;
  ordered_json inline_hashes = ordered_json::object();
  std::ostringstream arrays, table;
  std::size_t index = 0;
  for (const auto &file : files) {
    const std::string key = "/" + fs::relative(file, web_dir).generic_string();
    const std::string bytes = read_input(file);
    if (file.extension() == ".js" || file.extension() == ".mjs")
      script_hashes.push_back(sha256_source(bytes));
    if (file.extension() == ".html") inline_hashes[key] = inline_script_hashes(bytes);
    const std::string packed = brotli(bytes);
    arrays << "const unsigned char asset_" << index << "[] = {";
    for (std::size_t i = 0; i < packed.size(); ++i) {
      if (i % 24 == 0) arrays << "\n";
      arrays << static_cast<unsigned>(static_cast<unsigned char>(packed[i])) << ",";
    }
    arrays << "};\n";
    table << "    {" << json(key).dump() << ", {asset_" << index << ", sizeof asset_" << index << "}, "
          << bytes.size() << "},\n";
    ++index;
  }
  std::sort(script_hashes.begin(), script_hashes.end());
  context["script_hashes"] = script_hashes;
  context["inline_script_hashes"] = inline_hashes;

  const std::string context_text = context.dump();
  if (context_text.find(")ctx\"") != std::string::npos) fail("context text holds the raw-string delimiter");

  std::ostringstream out;
  out << "// Generated by native/config/codegen; do not edit.\n"
      << "#include \"config/generated.hpp\"\n\n"
      << "namespace app_config::generated {\nnamespace {\n"
      << arrays.str() << "const shell::embedded_asset asset_table[] = {\n"
      << (index == 0 ? "    {\"\", {}, 0},\n" : table.str()) << "};\n}  // namespace\n\n"
      << "const std::string_view context_json = R\"ctx(" << context_text << ")ctx\";\n"
      << "const std::span<const shell::embedded_asset> assets{asset_table, " << index << "};\n"
      << "}  // namespace app_config::generated\n";

  // An unchanged source keeps its time stamp, so the build compiles and links nothing anew
  // (the build runs this step with restat: outputs left untouched stop the rebuild here).
  const std::string text = out.str();
  if (argc == 7) write_depfile(argv[6], out_path);
  if (std::error_code ec; fs::is_regular_file(out_path, ec) && read_text(out_path) == text) return 0;
  const fs::path tmp = out_path.string() + ".tmp";
  {
    std::ofstream file(tmp, std::ios::binary);
    file << text;
    if (!file) fail("cannot write " + tmp.string());
  }
  fs::rename(tmp, out_path);
  return 0;
}
