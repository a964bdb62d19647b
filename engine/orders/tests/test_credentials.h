// The credential record the unit tests arm: a signing call needs one, whatever it signs.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "vault/vault.h"

namespace quorvane::orders::testing {

inline void arm_test_credentials(vault::Vault& vault, const std::string& funder) {
  ASSERT_FALSE(vault::arm_l2_credentials(vault,
                                         {{"key", "api-key"},
                                          {"secret", "c2VjcmV0LXNlY3JldC1zZWNyZXQ="},
                                          {"passphrase", "pass"},
                                          {"funder", funder},
                                          {"signatureType", 0}},
                                         false));
}

}  // namespace quorvane::orders::testing
