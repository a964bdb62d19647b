// protocol-gen: writes ui/src/bridge/protocol.gen.ts from every area's protocol
// declarations, or checks that the committed file is current.
//   protocol-gen --write FILE   rewrite FILE when its content differs
//   protocol-gen --check FILE   exit 1 (with a hint) when FILE differs from what it would write
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "bridge/protocol_ts.h"
#include "core/host_protocol.h"
#include "foundation/foundation_protocol.h"
#include "ladder/ladder_protocol.h"
#include "ladder/ladder_window_protocol.h"
#include "markets/markets_protocol.h"
#include "orders/orders_protocol.h"
#include "settings/settings_protocol.h"
#include "trading/trading_protocol.h"
#include "update/update_protocol.h"
#include "vault/vault_protocol.h"
#include "wallet/wallet_protocol.h"

namespace {

using namespace quorvane;

std::string generate() {
  bridge::ProtocolInfo info;
  bridge::add_commands(info, foundation::protocol::Commands{});
  bridge::add_commands(info, vault::protocol::Commands{});
  bridge::add_commands(info, wallet::protocol::Commands{});
  bridge::add_commands(info, orders::protocol::Commands{});
  bridge::add_commands(info, orders::protocol::MarketsCommands{});
  bridge::add_commands(info, ladder::protocol::Commands{});
  bridge::add_commands(info, ladder::protocol::WindowCommands{});
  bridge::add_commands(info, markets::protocol::Commands{});
  bridge::add_commands(info, trading::protocol::Commands{});
  bridge::add_commands(info, settings::protocol::Commands{});
  bridge::add_commands(info, update::protocol::Commands{});
  bridge::add_commands(info, host::protocol::Commands{});
  bridge::add_topics(info, foundation::protocol::Topics{});
  bridge::add_topics(info, wallet::protocol::Topics{});
  bridge::add_topics(info, orders::protocol::Topics{});
  bridge::add_topics(info, ladder::protocol::Topics{});
  bridge::add_topics(info, ladder::protocol::WindowTopics{});
  bridge::add_topics(info, markets::protocol::Topics{});
  bridge::add_topics(info, trading::protocol::Topics{});
  bridge::add_topics(info, settings::protocol::Topics{});
  bridge::add_topics(info, update::protocol::Topics{});
  bridge::add_topics(info, host::protocol::Topics{});
  return bridge::render_typescript(info);
}

std::string read(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: protocol-gen --write|--check FILE\n");
    return 2;
  }
  const std::string_view mode = argv[1];
  const char* path = argv[2];
  const std::string text = generate();
  const bool current = read(path) == text;
  if (mode == "--check") {
    if (current) return 0;
    std::fprintf(stderr,
                 "%s is stale: the engine's protocol declarations changed.\n"
                 "Regenerate it: cmake --build <build dir> --target protocol_ts\n",
                 path);
    return 1;
  }
  if (mode != "--write") {
    std::fprintf(stderr, "usage: protocol-gen --write|--check FILE\n");
    return 2;
  }
  if (current) return 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return out ? 0 : 1;
}
