#include "marketdata/market_sources.h"

#include <cmath>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "marketdata/market_message_reader.h"

namespace quorvane::marketdata {

namespace {

using runtime::HttpCall;
using runtime::HttpRequest;
using runtime::HttpResponse;

std::string url_encode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

bool is_2xx(int status) { return status >= 200 && status < 300; }

std::string get(const std::function<std::string()>& f) { return f ? f() : std::string(); }

/// A sequence of requests behind one handle: each step may start the next; destroying the
/// handle drops whichever is in flight.
class ChainCall final : public HttpCall {
 public:
  void abort() override {
    aborted_ = true;
    if (current_) current_->abort();
  }
  /// Replaces the request in flight (the finished one is kept until the chain dies, since
  /// its callback may be the caller).
  void set(std::unique_ptr<HttpCall> call) {
    if (current_) finished_.push_back(std::move(current_));
    current_ = std::move(call);
  }
  [[nodiscard]] bool aborted() const { return aborted_; }

 private:
  std::unique_ptr<HttpCall> current_;
  std::vector<std::unique_ptr<HttpCall>> finished_;
  bool aborted_ = false;
};

std::optional<double> number_field(const nlohmann::json& row, const char* name) {
  auto it = row.find(name);
  if (it == row.end()) return std::nullopt;
  if (it->is_number()) {
    const double v = it->get<double>();
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
  }
  if (it->is_string()) return parse_decimal(it->get_ref<const std::string&>());
  return std::nullopt;
}

std::string text_field(const nlohmann::json& row, const char* name) {
  auto it = row.find(name);
  if (it == row.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer() || it->is_number_unsigned()) return it->dump();
  return {};
}

}  // namespace

Pending HttpBookSource::fetch_snapshot(const std::string& token, bool fresh, Callback done) {
  auto chain = std::make_unique<ChainCall>();
  ChainCall* self = chain.get();
  const TransportMode mode =
      endpoints_.transport ? endpoints_.transport() : TransportMode::indirect;

  auto finish = [done](const HttpResponse& r) {
    SnapshotResult out;
    if (!is_2xx(r.status)) {
      out.error = "book snapshot " + std::to_string(r.status);
      if (r.status == 0 && !r.error.empty()) out.error += " " + r.error;
    } else {
      BookSnapshot snap;
      if (parse_book_snapshot(r.body, snap)) {
        out.book = std::move(snap);
      } else {
        out.error = "book snapshot: answer is not a book";
      }
    }
    done(std::move(out));
  };

  auto relay = [this, self, token, fresh, finish] {
    HttpRequest req;
    req.url = get(endpoints_.relay_base) + "/order/book/" + url_encode(token) +
              (fresh ? "?fresca=1" : "");
    if (endpoints_.relay_headers) req.headers = endpoints_.relay_headers();
    req.timeout_ms = endpoints_.timeout_ms;
    req.no_store = fresh;
    self->set(rt_.http(std::move(req), [finish](HttpResponse r) { finish(r); }));
  };

  if (mode == TransportMode::indirect) {
    relay();
    return chain;
  }
  HttpRequest req;
  req.url = get(endpoints_.clob_base) + "/book?token_id=" + url_encode(token);
  req.timeout_ms = endpoints_.timeout_ms;
  req.no_store = fresh;
  const bool fallback = mode == TransportMode::automatic;
  self->set(rt_.http(std::move(req), [self, fallback, relay, finish](HttpResponse r) {
    if (fallback && !self->aborted() && (r.status == 403 || r.status == 0)) {
      relay();
      return;
    }
    finish(r);
  }));
  return chain;
}

bool parse_history_rows(std::string_view body, std::vector<HistoryTrade>& rows,
                        std::string* next_cursor) {
  auto j = nlohmann::json::parse(body, nullptr, false);
  const nlohmann::json* list = nullptr;
  if (j.is_array()) {
    list = &j;
  } else if (j.is_object()) {
    auto d = j.find("data");
    if (d != j.end() && d->is_array()) list = &*d;
    if (next_cursor) {
      next_cursor->clear();
      auto p = j.find("pagination");
      if (p != j.end() && p->is_object()) {
        auto c = p->find("next_cursor");
        if (c != p->end() && c->is_string()) *next_cursor = c->get<std::string>();
      }
    }
  }
  if (!list) return false;
  for (const auto& row : *list) {
    if (!row.is_object()) continue;
    HistoryTrade t;
    t.asset = text_field(row, "asset");
    if (t.asset.empty()) t.asset = text_field(row, "token_id");
    t.price = number_field(row, "price");
    t.size = number_field(row, "size");
    t.timestamp = number_field(row, "timestamp").value_or(0);
    rows.push_back(std::move(t));
  }
  return true;
}

Pending HttpTradeHistorySource::fetch_history(const std::string& condition_id, Callback done) {
  auto chain = std::make_unique<ChainCall>();
  ChainCall* self = chain.get();
  const TransportMode mode =
      endpoints_.transport ? endpoints_.transport() : TransportMode::indirect;
  auto shared_done = std::make_shared<Callback>(std::move(done));

  auto relay = [this, self, condition_id, shared_done] {
    HttpRequest req;
    req.url = get(endpoints_.relay_base) + "/data/trades?market=" + url_encode(condition_id) +
              "&limit=20000";
    if (endpoints_.relay_headers) req.headers = endpoints_.relay_headers();
    req.timeout_ms = endpoints_.timeout_ms;
    self->set(rt_.http(std::move(req), [shared_done](HttpResponse r) {
      HistoryResult out;
      if (!is_2xx(r.status)) {
        out.error = "relay " + std::to_string(r.status) + (r.error.empty() ? "" : " " + r.error);
      } else {
        out.ok = true;
        auto j = nlohmann::json::parse(r.body, nullptr, false);
        // Only a list counts; anything else is an empty history.
        if (j.is_array()) (void)parse_history_rows(r.body, out.rows, nullptr);
      }
      (*shared_done)(std::move(out));
    }));
  };

  if (mode == TransportMode::indirect) {
    relay();
    return chain;
  }

  struct Paging {
    HistoryResult result;
    int pages = 0;
  };
  auto paging = std::make_shared<Paging>();
  const bool fallback = mode == TransportMode::automatic;
  auto page = std::make_shared<std::function<void(std::string)>>();
  *page = [this, self, condition_id, paging, fallback, relay, shared_done,
           weak_page = std::weak_ptr<std::function<void(std::string)>>(page)](std::string cursor) {
    HttpRequest req;
    req.url = get(endpoints_.data_api_base) + "/v2/trades?condition=" + url_encode(condition_id) +
              "&taker_only=true&limit=1000" +
              (cursor.empty() ? "" : "&cursor=" + url_encode(cursor));
    req.timeout_ms = endpoints_.timeout_ms;
    self->set(rt_.http(std::move(req), [paging, fallback, relay, shared_done,
                                        weak_page](HttpResponse r) {
      std::string next;
      const bool good = is_2xx(r.status) && parse_history_rows(r.body, paging->result.rows, &next);
      if (!good) {
        if (fallback) {
          relay();
          return;
        }
        HistoryResult out;
        out.error = "data-api " + std::to_string(r.status);
        (*shared_done)(std::move(out));
        return;
      }
      ++paging->pages;
      if (!next.empty() && paging->pages < kMaxPages) {
        if (auto p = weak_page.lock()) (*p)(next);
        return;
      }
      paging->result.ok = true;
      paging->result.cut = !next.empty();
      (*shared_done)(std::move(paging->result));
    }));
  };
  // The chain owns the pager so that it lives exactly as long as the request.
  struct Owner final : HttpCall {
    std::unique_ptr<ChainCall> chain;
    std::shared_ptr<std::function<void(std::string)>> page;
    void abort() override { chain->abort(); }
  };
  auto owner = std::make_unique<Owner>();
  owner->page = page;
  (*page)(std::string());
  owner->chain = std::move(chain);
  return owner;
}

}  // namespace quorvane::marketdata
