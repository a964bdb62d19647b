#include "ladder/ladder_orders_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "ladder/ladder_format.h"
#include "ladder/ladder_rows.h"

namespace quorvane::ladder {
namespace {

constexpr const char* kNoOdd = "—";

protocol::Side side_tag(bool lay) { return protocol::Side{lay ? "lay" : "back"}; }

}  // namespace

std::string panel_money(double value) {
  if (!std::isfinite(value)) return "";
  const double cents = std::round(std::fabs(value) * 100) / 100;
  char buf[64];
  if (cents >= 1'000) {
    std::snprintf(buf, sizeof buf, "%.0f", cents);
  } else {
    std::snprintf(buf, sizeof buf, "%.2f", cents);
  }
  // A value that rounds to nothing carries no sign.
  const bool negative = value < 0 && cents > 0;
  return std::string(negative ? "-$" : "$") + buf;
}

std::string fill_age(runtime::Millis elapsed) {
  const long long s = std::max<runtime::Millis>(0, elapsed) / 1000;
  if (s < 60) return std::to_string(s) + "s";
  if (s < 60 * 60) return std::to_string(s / 60) + "m";
  if (s < 24 * 60 * 60) return std::to_string(s / (60 * 60)) + "h";
  return std::to_string(s / (24 * 60 * 60)) + "d";
}

std::vector<relay::Order> shown_orders(const std::vector<relay::Order>& orders,
                                       const std::string& token, const std::string& opp) {
  const relay::Decimal min_shown = relay::Decimal::from_micros(
      static_cast<std::int64_t>(kMinShownShares) * relay::Decimal::kScale);
  std::vector<relay::Order> out;
  for (const auto& o : orders) {
    const bool ours =
        (!token.empty() && o.asset_id == token) || (!opp.empty() && o.asset_id == opp);
    if (!ours || o.remaining() < min_shown || !o.price.is_price()) continue;
    out.push_back(o);
  }
  return out;
}

std::vector<protocol::UnmatchedRow> unmatched_rows(
    const std::vector<relay::Order>& orders, const PanelContext& context,
    const std::function<bool(const std::string&)>& is_entry) {
  std::vector<protocol::UnmatchedRow> out;
  for (const auto& o : shown_orders(orders, context.token, context.opp)) {
    const bool direct = o.asset_id == context.token;
    const relay::Decimal ladder_price = direct ? o.price : relay::kOne - o.price;
    const bool lay = direct == (o.side == relay::Side::sell);
    const double remaining = o.remaining().to_double();
    protocol::UnmatchedRow row;
    row.id = o.id;
    row.side = side_tag(lay);
    row.odd = odd_text(ladder_price.to_double(), 2);
    row.amount =
        context.money ? panel_money(remaining * o.price.to_double()) : compact_amount(remaining);
    row.entry = is_entry && is_entry(o.id);
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<protocol::MatchedRow> matched_rows(std::vector<PanelFill> fills,
                                               const PanelContext& context, runtime::Millis now) {
  std::erase_if(fills, [&](const PanelFill& f) {
    const bool ours = (!context.token.empty() && f.asset == context.token) ||
                      (!context.opp.empty() && f.asset == context.opp);
    return !ours || !(f.size > 0);
  });
  std::stable_sort(fills.begin(), fills.end(),
                   [](const PanelFill& a, const PanelFill& b) { return a.at > b.at; });
  std::vector<protocol::MatchedRow> out;
  out.reserve(fills.size());
  for (const auto& f : fills) {
    const bool direct = f.asset == context.token;
    const bool sell = f.side == relay::Side::sell;
    const double ladder_price = direct ? f.price : 1 - f.price;
    protocol::MatchedRow row;
    row.key = f.key;
    row.side = side_tag(direct == sell);
    row.odd = odd_text(ladder_price, 2);
    if (row.odd.empty()) row.odd = kNoOdd;
    if (context.money) {
      double value = f.size * f.price;
      if (context.show_fees) {
        const double fee = relay::fill_fee(context.fee, f.size, f.price, f.taker);
        value += sell ? -fee : fee;
      }
      row.amount = panel_money(value);
    } else {
      row.amount = compact_amount(f.size);
    }
    row.age = fill_age(now - f.at);
    out.push_back(std::move(row));
  }
  return out;
}

OrdersPanel::OrdersPanel(runtime::Runtime& rt, bridge::TopicPublisher& publisher, std::string token,
                         std::string opp, OrdersPanelPorts ports)
    : rt_(rt),
      publisher_(publisher),
      token_(std::move(token)),
      opp_(std::move(opp)),
      ports_(std::move(ports)) {
  refresh();
}

void OrdersPanel::set_orders(std::vector<relay::Order> orders) {
  orders_ = std::move(orders);
  refresh();
}

void OrdersPanel::refresh() {
  PanelContext context{token_, opp_, ports_.money && ports_.money(),
                       ports_.show_fees && ports_.show_fees(),
                       ports_.fee ? ports_.fee() : std::nullopt};
  state_.unmatched = unmatched_rows(orders_, context, ports_.is_entry);
  state_.matched =
      matched_rows(ports_.fills ? ports_.fills() : std::vector<PanelFill>{}, context, rt_.now_ms());
  publisher_.publish<protocol::topic::OrdersPanel>(state_);
  // Ages move on their own; without matched rows nothing does.
  if (state_.matched.empty()) {
    ages_.cancel();
  } else if (!ages_.armed()) {
    ages_ = rt_.set_interval(kAgeTickMs, [this] { refresh(); });
  }
}

}  // namespace quorvane::ladder
