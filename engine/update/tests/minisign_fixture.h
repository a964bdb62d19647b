// A real minisign key pair made by Debian's `minisign` tool in a temporary directory, and
// signatures it makes, in the forms the program reads: the public-key setting (base64 of
// the key file's text) and a manifest's signature (base64 of the signature file's text).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/evp.h>

namespace quorvane::update::testing {

inline std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-update-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class MinisignKey {
 public:
  explicit MinisignKey(const std::filesystem::path& dir, std::string name = "key")
      : dir_(dir), pub_(dir / (name + ".pub")), sec_(dir / (name + ".key")) {
    ok_ = run("minisign -G -W -f -p '" + pub_.string() + "' -s '" + sec_.string() + "'");
  }
  [[nodiscard]] bool ok() const { return ok_; }
  /// The public-key setting's form.
  [[nodiscard]] std::string setting() const { return base64(read_file(pub_)); }
  /// The signature file's text for `data`; `legacy` signs the file itself ("Ed").
  [[nodiscard]] std::string signature_file(std::string_view data, bool legacy = false,
                                           const std::string& trusted = "release") const {
    const auto file = dir_ / "package";
    const auto sig = dir_ / "package.minisig";
    write_file(file, data);
    std::string command = "minisign -S " + std::string(legacy ? "-l " : "") + "-s '" +
                          sec_.string() + "' -m '" + file.string() + "' -x '" + sig.string() +
                          "' -t '" + trusted + "'";
    if (!run(command)) return {};
    return read_file(sig);
  }
  /// A manifest's form of the signature.
  [[nodiscard]] std::string signature(std::string_view data, bool legacy = false) const {
    return base64(signature_file(data, legacy));
  }

 private:
  static bool run(const std::string& command) {
    return std::system((command + " </dev/null >/dev/null 2>&1").c_str()) == 0;
  }
  std::filesystem::path dir_;
  std::filesystem::path pub_;
  std::filesystem::path sec_;
  bool ok_ = false;
};

}  // namespace quorvane::update::testing
