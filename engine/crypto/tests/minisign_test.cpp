#include "crypto/minisign.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "crypto/hex.h"
#include "crypto/l2_auth.h"

namespace quorvane::crypto::minisign {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& p, const Bytes& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::string base64(std::string_view text) {
  std::string s =
      base64url_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  for (char& c : s) c = c == '-' ? '+' : c == '_' ? '/' : c;
  return s;
}

std::string line(const std::string& text, int n) {
  std::size_t at = 0;
  for (int i = 0; i < n; ++i) at = text.find('\n', at) + 1;
  return text.substr(at, text.find('\n', at) - at);
}

// Keys and signatures made by Debian's minisign, the tool releases are signed with.
class Minisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ =
        new fs::path(fs::path(::testing::TempDir()) / ("minisign-" + std::to_string(::getpid())));
    fs::create_directories(*dir_);
    std::mt19937 gen(7);
    data_ = new Bytes(100'000);
    for (auto& b : *data_) b = static_cast<std::uint8_t>(gen());
    write_bytes(*dir_ / "package", *data_);
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
    delete data_;
  }

  void SetUp() override {
    if (std::system("command -v minisign >/dev/null 2>&1") != 0)
      FAIL() << "minisign is not installed (it is in tools/apt-packages.txt)";
  }

  static void run(const std::string& command) {
    ASSERT_EQ(std::system(("cd " + dir_->string() + " && " + command + " >/dev/null 2>&1").c_str()),
              0)
        << command;
  }

  // A key pair named `name` (made once), returning the public key file's text.
  static std::string key_file(const std::string& name) {
    if (!fs::exists(*dir_ / (name + ".pub")))
      run("minisign -G -W -p " + name + ".pub -s " + name + ".key");
    return read_text(*dir_ / (name + ".pub"));
  }

  // The signature file's text of the package signed by key `name`.
  static std::string sign(const std::string& name, bool legacy,
                          const std::string& trusted = "release 0.1.26") {
    key_file(name);
    run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + name +
        ".key -m package -x sig -t '" + trusted + "'");
    return read_text(*dir_ / "sig");
  }

  static inline fs::path* dir_ = nullptr;
  static inline Bytes* data_ = nullptr;
};

TEST_F(Minisign, PublicKeyReadsTheSameInEachFormTheSettingOrAUserMayGive) {
  std::string file = key_file("a");
  std::string key_line = line(file, 1);
  // The comment shows the id as minisign prints it: the stored bytes in reverse, as a
  // number without leading zeros.
  auto from = file.find("public key ") + 11;
  std::string id_text = file.substr(from, file.find('\n') - from);
  auto id = from_hex(std::string(16 - id_text.size(), '0') + id_text);
  ASSERT_TRUE(id) << id_text;
  std::reverse(id->begin(), id->end());
  auto decoded = base64_decode_any(key_line);
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->size(), 42u);

  for (const std::string& form :
       {key_line, file, base64(file), "  " + base64(file) + "\n", "\n" + key_line + "\n"}) {
    auto key = parse_public_key(form);
    ASSERT_TRUE(key) << form << ": " << key.error();
    EXPECT_EQ(Bytes(key->key_id.begin(), key->key_id.end()), *id) << form;
    EXPECT_EQ(Bytes(key->key.begin(), key->key.end()), Bytes(decoded->begin() + 10, decoded->end()))
        << form;
  }
}

TEST_F(Minisign, UnreadablePublicKeysAreRefused) {
  std::string file = key_file("a");
  std::string key_line = line(file, 1);
  std::string sig_line = line(sign("a", false), 1);
  const std::string cases[] = {
      "",
      "not a key",
      key_line.substr(0, key_line.size() - 4),  // too short
      sig_line,                                 // a signature line is no key
      "RW" + key_line.substr(2, 2) + "!" + key_line.substr(5),
      "untrusted comment: x\n",                         // no key line
      "untrusted comment: x\n" + key_line + "\nx",      // trailing text
      base64("some other text\n" + key_line),           // base64 of something that is no key file
      "untrusted comment: x\nRU" + key_line.substr(2),  // "ED" is a signature algorithm
  };
  for (const auto& text : cases) {
    auto key = parse_public_key(text);
    ASSERT_FALSE(key) << text;
    EXPECT_EQ(key.error(), "unreadable public key") << text;
  }
}

TEST_F(Minisign, SignatureFileReadsAsWrittenOrAsItsBase64) {
  for (bool legacy : {false, true}) {
    std::string text = sign("a", legacy, "timestamp:1797241804\tfile:package");
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const std::string& form : {text, base64(text), crlf, base64(text).insert(40, "\n")}) {
      auto sig = parse_signature(form);
      ASSERT_TRUE(sig) << form << ": " << sig.error();
      EXPECT_EQ(sig->prehashed, !legacy);
      EXPECT_EQ(sig->trusted_comment, "timestamp:1797241804\tfile:package");
      EXPECT_EQ(sig->key_id, parse_public_key(key_file("a"))->key_id);
      auto ok = verify(*data_, *sig, *parse_public_key(key_file("a")));
      EXPECT_TRUE(ok) << ok.error();
    }
  }
}

TEST_F(Minisign, UnreadableSignaturesAreRefused) {
  std::string text = sign("a", false);
  std::string l0 = line(text, 0), l1 = line(text, 1), l2 = line(text, 2), l3 = line(text, 3);
  auto bytes = base64_decode_any(l1);
  ASSERT_TRUE(bytes);
  (*bytes)[1] = 'x';
  std::string other_algorithm = base64url_encode(*bytes);
  struct Case {
    std::string text, error;
  } cases[] = {
      {"", "unreadable signature"},
      {"garbage", "unreadable signature"},
      {l0 + "\n" + l1 + "\n" + l2 + "\n", "unreadable signature"},
      {l0 + "\n" + l1.substr(4) + "\n" + l2 + "\n" + l3 + "\n", "unreadable signature"},
      {l0 + "\n" + l1 + "\n" + l2 + "\n" + l3.substr(0, 40) + "\n", "unreadable signature"},
      {l0 + "\n" + other_algorithm + "\n" + l2 + "\n" + l3 + "\n", "unknown signature algorithm"},
      {l0 + "\n" + l1 + "\n" + "comment: x\n" + l3 + "\n", "signature without a trusted comment"},
      {base64("hello\n" + l1), "unreadable signature"},
  };
  for (const auto& c : cases) {
    auto sig = parse_signature(c.text);
    ASSERT_FALSE(sig) << c.text;
    EXPECT_EQ(sig.error(), c.error) << c.text;
  }
}

TEST_F(Minisign, TamperingOrAnotherKeyFailsWithItsReason) {
  auto key = parse_public_key(key_file("a"));
  auto other_key = parse_public_key(key_file("b"));
  ASSERT_TRUE(key && other_key);
  PublicKey same_id_other_bytes = *other_key;
  same_id_other_bytes.key_id = key->key_id;

  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    auto sig = parse_signature(sign("a", legacy));
    auto by_other = parse_signature(sign("b", legacy));
    ASSERT_TRUE(sig && by_other);
    Bytes flipped_first = *data_, flipped_last = *data_;
    flipped_first[0] ^= 1;
    flipped_last.back() ^= 0x80;
    Bytes truncated(data_->begin(), data_->end() - 1);
    Signature comment_altered = *sig;
    comment_altered.trusted_comment += " ";
    Signature form_swapped = *sig;
    form_swapped.prehashed = !form_swapped.prehashed;

    struct Case {
      const char* what;
      const Bytes& data;
      const Signature& sig;
      const PublicKey& key;
      const char* error;
    } cases[] = {
        {"first byte flipped", flipped_first, *sig, *key, "signature does not verify"},
        {"last byte flipped", flipped_last, *sig, *key, "signature does not verify"},
        {"truncated", truncated, *sig, *key, "signature does not verify"},
        {"signed by another key", *data_, *by_other, *key, "signature was made by another key"},
        {"checked with another key", *data_, *sig, *other_key, "signature was made by another key"},
        {"another key under this id", *data_, *sig, same_id_other_bytes,
         "signature does not verify"},
        {"trusted comment altered", *data_, comment_altered, *key,
         "trusted comment does not verify"},
        {"form label swapped", *data_, form_swapped, *key, "signature does not verify"},
    };
    ASSERT_TRUE(verify(*data_, *sig, *key));
    for (const auto& c : cases) {
      auto ok = verify(c.data, c.sig, c.key);
      ASSERT_FALSE(ok) << c.what;
      EXPECT_EQ(ok.error(), c.error) << c.what;
    }
  }
}

TEST_F(Minisign, TrustedCommentEditedInTheFileFails) {
  std::string text = sign("a", false, "release 0.1.26");
  auto at = text.find("0.1.26");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 6, "0.1.99");
  auto sig = parse_signature(text);
  ASSERT_TRUE(sig) << sig.error();
  auto ok = verify(*data_, *sig, *parse_public_key(key_file("a")));
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error(), "trusted comment does not verify");
}

TEST_F(Minisign, TextsAsTheSettingAndTheManifestHoldThemVerifyInOneCall) {
  std::string setting = base64(key_file("a"));
  std::string manifest_signature = base64(sign("a", false));
  EXPECT_TRUE(verify(*data_, manifest_signature, setting));
  struct Case {
    std::string signature, key, error;
  } cases[] = {
      {manifest_signature, "RWQ", "unreadable public key"},
      {"x", setting, "unreadable signature"},
      {manifest_signature, base64(key_file("b")), "signature was made by another key"},
  };
  for (const auto& c : cases) {
    auto ok = verify(*data_, c.signature, c.key);
    ASSERT_FALSE(ok) << c.error;
    EXPECT_EQ(ok.error(), c.error);
  }
  Bytes flipped = *data_;
  flipped[500] ^= 4;
  EXPECT_EQ(verify(flipped, manifest_signature, setting).error(), "signature does not verify");
}

TEST_F(Minisign, AnEmptyFileVerifies) {
  write_bytes(*dir_ / "package", {});
  for (bool legacy : {false, true}) {
    auto sig = parse_signature(sign("a", legacy));
    ASSERT_TRUE(sig);
    auto ok = verify({}, *sig, *parse_public_key(key_file("a")));
    EXPECT_TRUE(ok) << ok.error();
  }
  write_bytes(*dir_ / "package", *data_);
}

}  // namespace
}  // namespace quorvane::crypto::minisign
