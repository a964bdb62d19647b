// The markets view's start in the main window. Each time the page shows the markets view
// it says so; the first time the trader's wallet (funder) address is known there, and
// whenever it differs from the one seen last, the relay server is assigned for it,
// without waiting. Ladder windows never assign: they keep the server they read first.
//
//   markets_start {}  -> null
//
// Runs on the event loop's thread.
#pragma once

#include <functional>
#include <string>

#include "bridge/bridge.h"
#include "relay/server_selection.h"

namespace quorvane::markets {

class MarketsView {
 public:
  /// The funder address of the held credential record, empty when there is none.
  using WalletAddress = std::function<std::string()>;

  /// Everything given must outlive this object.
  MarketsView(bridge::CommandTable& commands, relay::ServerSelection& servers,
              WalletAddress wallet);
  MarketsView(const MarketsView&) = delete;
  MarketsView& operator=(const MarketsView&) = delete;

  /// The markets view is showing.
  void start();
  /// The address the last assignment was asked for.
  [[nodiscard]] const std::string& assigned_for() const { return assigned_for_; }

 private:
  relay::ServerSelection& servers_;
  WalletAddress wallet_;
  std::string assigned_for_;
};

}  // namespace quorvane::markets
