#include "crypto/secure.h"

#include <openssl/crypto.h>

namespace quorvane::crypto {

void wipe(void* data, std::size_t size) {
  if (data != nullptr && size > 0) OPENSSL_cleanse(data, size);
}

}  // namespace quorvane::crypto
