#pragma once
// The update service's answer: the newest build, the installer's SHA-256 with
// an Ed25519 signature over "BUILD SHA256HEX", and what is new in the build.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;

namespace sonabox::server {

// The SHA-256 of a file's bytes in lower-case hexadecimal; throws
// std::runtime_error when the file cannot be read.
std::string Sha256FileHex(const std::filesystem::path &file);

// An Ed25519 private key read from a PEM file.
class TUpdateSigner {
public:
  // Throws std::runtime_error when the file cannot be read or holds no Ed25519 key.
  explicit TUpdateSigner(const std::filesystem::path &keyFile);
  ~TUpdateSigner();
  TUpdateSigner(const TUpdateSigner &) = delete;
  TUpdateSigner &operator=(const TUpdateSigner &) = delete;

  // The signature of the bytes, in base64.
  std::string Sign(std::string_view message) const;

private:
  EVP_PKEY *key_ = nullptr;
};

class TUpdateInfo {
public:
  // `signer` may be empty: then no installer is offered.
  TUpdateInfo(int64_t latestBuild, std::filesystem::path installer,
              std::unique_ptr<TUpdateSigner> signer);

  // When the installer and the key are there: the newest build, then
  // "SHA256HEX SIGNATURE", then the lines of the file whats-new.txt beside the
  // installer when there is one (told to the person who is offered the
  // build; at most kNewsLines lines of kNewsLineBytes bytes, blank lines left
  // out). Otherwise two lines: build "0", which no program takes for an update
  // it could not fetch, then what is missing ("no installer", "no update
  // key"). The digest is computed again only when the installer's size or
  // time changed; the news file is read at every answer.
  std::string Answer();

  static constexpr std::size_t kNewsLines = 12;
  static constexpr std::size_t kNewsLineBytes = 300;

  // Why no update can be delivered now, for the log; empty when one can.
  std::string Missing() const;

private:
  std::string News() const;

  int64_t latestBuild_;
  std::filesystem::path installer_;
  std::unique_ptr<TUpdateSigner> signer_;
  std::mutex mutex_;
  int64_t digestSize_ = -1;
  int64_t digestTime_ = 0;
  std::string digestLine_;
};

} // namespace sonabox::server
