// Memory that held a secret is overwritten before it is given back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace quorvane::crypto {

/// Overwrites the bytes in a way the optimiser keeps.
void wipe(void* data, std::size_t size);

/// Text holding a secret (a private key, an API secret): wiped when replaced or destroyed.
class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string text) : text_(std::move(text)) {}
  explicit SecretString(std::string_view text) : text_(text) {}
  SecretString(const SecretString& other) : text_(other.text_) {}
  SecretString(SecretString&& other) noexcept : text_(std::move(other.text_)) { other.clear(); }
  SecretString& operator=(const SecretString& other) {
    if (this != &other) {
      clear();
      text_ = other.text_;
    }
    return *this;
  }
  SecretString& operator=(SecretString&& other) noexcept {
    if (this != &other) {
      clear();
      text_ = std::move(other.text_);
      other.clear();
    }
    return *this;
  }
  ~SecretString() { clear(); }

  [[nodiscard]] std::string_view view() const { return text_; }
  [[nodiscard]] bool empty() const { return text_.empty(); }
  [[nodiscard]] std::size_t size() const { return text_.size(); }
  void clear() {
    // Wipe the whole buffer, not just the used part: short-string storage included.
    text_.resize(text_.capacity());
    wipe(text_.data(), text_.size());
    text_.clear();
  }
  friend bool operator==(const SecretString& a, const SecretString& b) {
    return a.text_ == b.text_;
  }

 private:
  std::string text_;
};

}  // namespace quorvane::crypto
