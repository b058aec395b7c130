/*
 * Checks the TLS files named in the settings and turns the SSL mode into libpq parameters.
 * build_tls_connector sends each file down one path: read whole, cut into PEM sections, decoded by
 * OpenSSL. The decoded objects serve only as a test and are then freed; the connector keeps paths
 * and flags, from which libpq_params later builds its list. OpenSSL's error queue is state shared
 * by the whole thread, so the helpers clear it before the calls whose errors they report.
 */
#include "server/tls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/text.h"

namespace kt {

namespace {

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct X509StoreFree {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using X509StorePtr = std::unique_ptr<X509_STORE, X509StoreFree>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// The reasons of the thread's queued OpenSSL errors, oldest first, and clears the queue.
std::string openssl_errors(std::string_view fallback) {
  std::string text;
  // ERR_get_error removes the entry it returns and gives 0 once the queue is empty, which ends the
  // loop. Two queued reasons "a" and "b" come out as "a: b".
  while (unsigned long code = ERR_get_error()) {
    const char* reason = ERR_reason_error_string(code);
    char buffer[256];
    // OpenSSL has no reason text for some codes; the numeric form written to the buffer stands in
    // for it.
    if (!reason) {
      ERR_error_string_n(code, buffer, sizeof buffer);
      reason = buffer;
    }
    if (!text.empty()) text += ": ";
    text += reason;
  }
  return text.empty() ? std::string(fallback) : text;
}

std::string os_error_text(int error) {
  return fmt::format("{} (os error {})", std::strerror(error), error);
}

// One PEM section: its label ("CERTIFICATE", "PRIVATE KEY", ...) and its decoded bytes.
struct PemSection {
  std::string label;
  std::string der;
};

// Reads the whole file. An error opening it is reported as `open_message`; an error while
// reading as `read_message`.
Result<std::string> read_whole_file(const std::filesystem::path& path, const std::string& open_message,
                                    const std::string& read_message) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return fail_with(open_message, Error(os_error_text(errno)));
  std::string contents;
  char buffer[8192];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) contents.append(buffer, got);
  // fread returns 0 both at the end and on an error, and ferror tells them apart. errno is saved
  // before fclose, which may overwrite it. On Linux a directory can be opened this way and fails
  // only on reading, so it is reported with read_message.
  int read_errno = std::ferror(file) ? errno : 0;
  std::fclose(file);
  if (read_errno) return fail_with(read_message, Error(os_error_text(read_errno)));
  return contents;
}

// Cuts PEM text into its sections. Text outside sections is skipped; a section that is
// malformed (bad base64, missing end line) is an error. With `last`, reading stops after the
// first section it accepts: what follows is never looked at.
Result<std::vector<PemSection>> pem_sections(const std::string& text, const std::string& parse_message,
                                             bool (*last)(const std::string& label) = nullptr) {
  ERR_clear_error();
  // The BIO reads straight from the caller's string without copying it, so `text` must stay alive
  // and unchanged until the loop is done.
  BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) return fail_with(parse_message, Error(openssl_errors("out of memory")));
  std::vector<PemSection> sections;
  for (;;) {
    char* label = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    if (PEM_read_bio(bio.get(), &label, &header, &data, &length) != 1) {
      unsigned long code = ERR_peek_last_error();
      // PEM_read_bio fails in the same way at the end of the text and on a broken section; only
      // this reason code marks the end. Text without any section therefore gives an empty vector,
      // and the caller decides what that means.
      if (ERR_GET_LIB(code) == ERR_LIB_PEM && ERR_GET_REASON(code) == PEM_R_NO_START_LINE) {
        ERR_clear_error();  // no further section
        break;
      }
      return fail_with(parse_message, Error(openssl_errors("malformed PEM section")));
    }
    sections.push_back(
        {label, std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length))});
    // PEM_read_bio allocates all three buffers and leaves them to the caller. The label and data
    // were copied into the section above, so they can go now.
    OPENSSL_free(label);
    OPENSSL_free(header);
    OPENSSL_free(data);
    // Asked after the section is stored, so the accepted section is the last one in the result.
    if (last && last(sections.back().label)) break;
  }
  return sections;
}

Result<X509Ptr> decode_certificate(const PemSection& section) {
  ERR_clear_error();
  // d2i_X509 moves the pointer it is given past what it has read, hence a local one.
  const auto* p = reinterpret_cast<const unsigned char*>(section.der.data());
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(section.der.size())));
  if (!cert) return std::unexpected(Error(openssl_errors("invalid certificate")));
  return cert;
}

// The unencrypted key formats that decode_private_key handles. A file holding only an "ENCRYPTED
// PRIVATE KEY" section matches none of them and ends in no_private_key_error.
bool is_private_key_label(const std::string& label) {
  return label == "RSA PRIVATE KEY" || label == "EC PRIVATE KEY" || label == "PRIVATE KEY";
}

// Expects a section that is_private_key_label accepts. The RSA and EC labels name the algorithm
// themselves; "PRIVATE KEY" is PKCS#8, which names it inside the data, and takes the last branch.
Result<PkeyPtr> decode_private_key(const PemSection& section) {
  ERR_clear_error();
  const auto* p = reinterpret_cast<const unsigned char*>(section.der.data());
  long length = static_cast<long>(section.der.size());
  EVP_PKEY* key = nullptr;
  if (section.label == "RSA PRIVATE KEY") {
    key = d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, length);
  } else if (section.label == "EC PRIVATE KEY") {
    key = d2i_PrivateKey(EVP_PKEY_EC, nullptr, &p, length);
  } else {
    PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, length);
    if (info) {
      key = EVP_PKCS82PKEY(info);
      // The key made from `info` is independent of it, so `info` is freed whether or not the
      // conversion worked. A null key from any branch is reported below.
      PKCS8_PRIV_KEY_INFO_free(info);
    }
  }
  if (!key) return std::unexpected(Error(openssl_errors("invalid private key")));
  return PkeyPtr(key);
}

// Checks the trusted-roots file: every certificate section must decode and join a store.
Result<void> check_root_file(const std::filesystem::path& path) {
  std::string shown = path_display(path);
  std::string text = KT_TRY(read_whole_file(path, fmt::format("opening CA certificate {}", shown),
                                            fmt::format("parsing CA certificate {}", shown)));
  std::vector<PemSection> sections =
      KT_TRY(pem_sections(text, fmt::format("parsing CA certificate {}", shown)));
  X509StorePtr store(X509_STORE_new());
  for (const PemSection& section : sections) {
    // Sections of other kinds are passed over without decoding, though pem_sections has already
    // required them to be well-formed PEM.
    if (section.label != "CERTIFICATE") continue;
    X509Ptr cert = KT_TRY_CTX(decode_certificate(section), "adding CA certificate to the trust store");
    ERR_clear_error();
    // The store takes its own reference to the certificate, so `cert` may release its own at the
    // end of each round. A store that could not be allocated is caught here too.
    if (!store || X509_STORE_add_cert(store.get(), cert.get()) != 1) {
      return fail_with("adding CA certificate to the trust store",
                       Error(openssl_errors("the trust store refused the certificate")));
    }
  }
  return {};
}

// Checks the client certificate chain and key: both readable, a key present, and the key
// belonging to the first certificate.
Result<void> check_client_files(const std::filesystem::path& cert_path,
                                const std::filesystem::path& key_path) {
  std::string cert_shown = path_display(cert_path);
  std::string key_shown = path_display(key_path);

  std::string cert_text =
      KT_TRY(read_whole_file(cert_path, fmt::format("opening client certificate {}", cert_shown),
                             fmt::format("parsing client certificate {}", cert_shown)));
  std::vector<PemSection> cert_sections =
      KT_TRY(pem_sections(cert_text, fmt::format("parsing client certificate {}", cert_shown)));

  std::string key_text = KT_TRY(read_whole_file(key_path, fmt::format("opening client key {}", key_shown),
                                                fmt::format("parsing client key {}", key_shown)));
  // The first private key is the key; the file is not read past it.
  std::vector<PemSection> key_sections =
      KT_TRY(pem_sections(key_text, fmt::format("parsing client key {}", key_shown), is_private_key_label));
  // Sections may precede the key: a file with "EC PARAMETERS" and then "EC PRIVATE KEY" yields
  // both, and the second is chosen. The pointer refers into key_sections, which must not change
  // while it is in use.
  const PemSection* key_section = nullptr;
  for (const PemSection& section : key_sections) {
    if (is_private_key_label(section.label)) {
      key_section = &section;
      break;
    }
  }
  if (!key_section) return std::unexpected(no_private_key_error(key_path));

  // Certificates are decoded only after a key section was found, so when both files are bad in
  // these ways the missing key is the error reported.
  constexpr char kSetup[] = "configuring client-certificate (mTLS) auth";
  X509Ptr leaf;
  for (const PemSection& section : cert_sections) {
    if (section.label != "CERTIFICATE") continue;
    X509Ptr cert = KT_TRY_CTX(decode_certificate(section), kSetup);
    // The first certificate is the one the key must match. Later ones are decoded only so that a
    // broken chain is noticed here.
    if (!leaf) leaf = std::move(cert);
  }
  if (!leaf) return fail_with(kSetup, Error(fmt::format("no certificate found in {}", cert_shown)));
  PkeyPtr key = KT_TRY_CTX(decode_private_key(*key_section), kSetup);
  ERR_clear_error();
  if (X509_check_private_key(leaf.get(), key.get()) != 1) {
    // The message below is written here, so OpenSSL's own reasons are dropped rather than left for
    // a later call on this thread.
    ERR_clear_error();
    return fail_with(
        kSetup, Error(fmt::format("the private key in {} does not belong to the certificate in {}", key_shown,
                                  cert_shown)));
  }
  return {};
}

}  // namespace

Error no_private_key_error(const std::filesystem::path& path) {
  return Error(fmt::format("no private key found in {}", path_display(path)));
}

std::vector<std::pair<std::string, std::string>> TlsConnector::libpq_params() const {
  std::vector<std::pair<std::string, std::string>> params;
  // verify_hostname is tested first because "verify-full" sets both flags; the other order would
  // weaken it to "verify-ca".
  const char* mode = verifier.verify_hostname ? "verify-full"
                     : verifier.verify_chain  ? "verify-ca"
                                              : "require";
  params.emplace_back("sslmode", mode);
  // libpq verifies the chain whenever its root file exists; without a check it gets none.
  params.emplace_back("sslrootcert", verifier.verify_chain ? verifier.roots.string() : kNoSuchFile);
  // Left unset, this and the client file parameters would make libpq look for default files in the
  // user's home directory. A path that cannot exist prevents that.
  params.emplace_back("sslcrl", kNoSuchFile);
  params.emplace_back("sslcert", client_cert ? client_cert->string() : kNoSuchFile);
  params.emplace_back("sslkey", client_key ? client_key->string() : kNoSuchFile);
  params.emplace_back("ssl_min_protocol_version", "TLSv1.2");
  return params;
}

Result<std::shared_ptr<const TlsConnector>> build_tls_connector(const Settings& settings) {
  auto connector = std::make_shared<TlsConnector>();
  if (settings.sslrootcert) {
    // A named root file is checked in every mode, so a bad one is an error even where libpq_params
    // would not pass it on.
    KT_TRY(check_root_file(*settings.sslrootcert));
    connector->verifier.roots = *settings.sslrootcert;
  } else {
    connector->verifier.roots = kPublicCaBundle;
  }
  // Any mode other than these two leaves both flags false, which libpq_params turns into
  // "require".
  connector->verifier.verify_chain = settings.sslmode == "verify-ca" || settings.sslmode == "verify-full";
  connector->verifier.verify_hostname = settings.sslmode == "verify-full";
  // With only one of the two named, neither file is read and libpq gets no client certificate.
  if (settings.sslcert && settings.sslkey) {
    KT_TRY(check_client_files(*settings.sslcert, *settings.sslkey));
    connector->client_cert = *settings.sslcert;
    connector->client_key = *settings.sslkey;
  }
  return connector;
}

}  // namespace kt
