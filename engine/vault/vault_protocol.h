// The program's own vault commands. The secrets themselves never cross the bridge:
// `get_signing_key` and `get_l2_creds` exist only to be refused.
#pragma once

#include <string>

#include "bridge/protocol.h"

namespace quorvane::vault::protocol {

using bridge::Nothing;
using bridge::Nullable;

struct ArmKeyArgs {
  std::string key;
  bool remember = false;
};
QV_SCHEMA(ArmKeyArgs, key, remember)

struct ArmCredsArgs {
  std::string creds;
  bool remember = false;
};
QV_SCHEMA(ArmCredsArgs, creds, remember)

namespace cmd {
/// Answers null, or why the secret store refused to keep the key.
QV_COMMAND(ArmSigningKey, "arm_signing_key", ArmKeyArgs, Nullable<std::string>);
QV_COMMAND(HasSigningKey, "has_signing_key", Nothing, bool);
QV_COMMAND(HasPersistedSigningKey, "has_persisted_signing_key", Nothing, bool);
QV_COMMAND(ClearSigningKey, "clear_signing_key", Nothing, Nothing);
QV_COMMAND(ArmL2Creds, "arm_l2_creds", ArmCredsArgs, Nullable<std::string>);
QV_COMMAND(HasL2Creds, "has_l2_creds", Nothing, bool);
QV_COMMAND(GetSigningKey, "get_signing_key", Nothing, Nothing);
QV_COMMAND(GetL2Creds, "get_l2_creds", Nothing, Nothing);
}  // namespace cmd

using Commands = bridge::List<cmd::ArmSigningKey, cmd::HasSigningKey, cmd::HasPersistedSigningKey,
                              cmd::ClearSigningKey, cmd::ArmL2Creds, cmd::HasL2Creds,
                              cmd::GetSigningKey, cmd::GetL2Creds>;
using Topics = bridge::List<>;

}  // namespace quorvane::vault::protocol
