/*
 * Turns a demo detour's proxy and certificate authority file into network overrides for the web
 * views. web_view_overrides is the entry point: it copies the proxy with its exceptions, then asks
 * leaf_by_host for the certificate entries. leaf_by_host reads the leaf beside the authority's
 * file, verifies it, and only then collects its host names, so an unverified certificate yields no
 * entry. Failures travel up as texts, and OpenSSL objects sit in unique_ptr so that early returns
 * release them.
 */
#include "demo_network.hpp"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

namespace app::demo_network {

namespace {

struct x509_deleter {
  void operator()(X509 *c) const { X509_free(c); }
};
struct store_deleter {
  void operator()(X509_STORE *s) const { X509_STORE_free(s); }
};
struct store_ctx_deleter {
  void operator()(X509_STORE_CTX *c) const { X509_STORE_CTX_free(c); }
};
struct names_deleter {
  void operator()(GENERAL_NAMES *n) const { GENERAL_NAMES_free(n); }
};
struct bio_deleter {
  void operator()(BIO *b) const { BIO_free(b); }
};

// An empty file reads as an empty text rather than an error; parse_certificate then finds nothing
// in it.
std::expected<std::string, std::string> read_file(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The BIO reads straight from the text without copying it, so `pem` must outlive the BIO; the
// returned certificate does not depend on either. Null when the text has no readable PEM
// certificate.
std::unique_ptr<X509, x509_deleter> parse_certificate(const std::string &pem) {
  std::unique_ptr<BIO, bio_deleter> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  return std::unique_ptr<X509, x509_deleter>(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

// A name the certificate may be trusted for, in lower case: a plain host name (no wildcard)
// under ".test", the top-level domain reserved for testing, so that a demo certificate never
// covers a real host.
std::optional<std::string> demo_host(std::string name) {
  // The lambda takes unsigned char because std::tolower is undefined for negative char values.
  std::ranges::transform(name, name.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  constexpr std::string_view suffix = ".test";
  // The suffix alone is refused as well: ".test" has 5 characters and fails, while "a.test" has 6
  // and passes.
  if (name.size() <= suffix.size() || !name.ends_with(suffix)) return std::nullopt;
  // An asterisk or an embedded NUL fails here, so "*.demo.test" is dropped while "Api.Demo.test"
  // comes out as "api.demo.test".
  if (!std::ranges::all_of(name, [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.'; }))
    return std::nullopt;
  return name;
}

}  // namespace

std::vector<std::string> direct_hosts() {
  return {"127.0.0.1", "localhost", "trx.localhost"};
}

std::expected<std::vector<std::pair<std::string, std::string>>, std::string> leaf_by_host(
    const std::filesystem::path &ca_file) {
  const std::filesystem::path leaf_file = ca_file.parent_path() / "leaf.pem";
  const auto leaf_pem = read_file(leaf_file);
  if (!leaf_pem) return std::unexpected(leaf_pem.error());
  const auto leaf = parse_certificate(*leaf_pem);
  if (!leaf) return std::unexpected(leaf_file.string() + " holds no certificate");

  std::unique_ptr<X509_STORE, store_deleter> store(X509_STORE_new());
  if (!store || X509_STORE_load_file(store.get(), ca_file.c_str()) != 1)
    return std::unexpected(ca_file.string() + " holds no certificate authority");
  // Declared after the leaf and the store because it keeps pointers to both: destruction runs in
  // reverse order, so the context goes first.
  std::unique_ptr<X509_STORE_CTX, store_ctx_deleter> check(X509_STORE_CTX_new());
  // No intermediate certificates are passed, so the issuer has to be found in the authority's
  // file.
  if (!check || X509_STORE_CTX_init(check.get(), store.get(), leaf.get(), nullptr) != 1)
    return std::unexpected("cannot check the demo certificate");
  if (X509_verify_cert(check.get()) != 1)
    return std::unexpected(leaf_file.string() + " is not valid under " + ca_file.string() + ": " +
                           X509_verify_cert_error_string(X509_STORE_CTX_get_error(check.get())));

  std::vector<std::pair<std::string, std::string>> out;
  // Null when the certificate has no alternative names; the loop is then skipped and the empty
  // list is reported below.
  std::unique_ptr<GENERAL_NAMES, names_deleter> names(
      static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(leaf.get(), NID_subject_alt_name, nullptr, nullptr)));
  for (int i = 0; names && i < sk_GENERAL_NAME_num(names.get()); ++i) {
    const GENERAL_NAME *name = sk_GENERAL_NAME_value(names.get(), i);
    if (name->type != GEN_DNS) continue;
    const auto *text = ASN1_STRING_get0_data(name->d.dNSName);
    // The ASN.1 string carries its own length and need not end in NUL, so the host is built from
    // pointer and length.
    const std::string host(reinterpret_cast<const char *>(text),
                           static_cast<std::size_t>(ASN1_STRING_length(name->d.dNSName)));
    if (auto lower = demo_host(host)) out.emplace_back(std::move(*lower), *leaf_pem);
  }
  if (out.empty()) return std::unexpected(leaf_file.string() + " names no host under .test");
  return out;
}

// The two halves are independent: a certificate failure still leaves the proxy in place. `problem`
// is written only on failure, so the caller should pass it in empty.
shell::network_overrides web_view_overrides(const app_config::demo_detour &detour, std::string &problem) {
  shell::network_overrides overrides;
  if (!detour.proxy.empty()) {
    overrides.proxy = detour.proxy;
    overrides.ignore_hosts = direct_hosts();
  }
  if (!detour.ca_file.empty()) {
    if (auto trusted = leaf_by_host(detour.ca_file)) {
      overrides.trusted_certificate_pem_by_host = std::move(*trusted);
    } else {
      problem = trusted.error();
    }
  }
  return overrides;
}

}  // namespace app::demo_network
