#include "relay/book.h"

#include "relay/answer_fields.h"

namespace quorvane::relay {

namespace {

bool read_side(const json* list, std::vector<BookLevel>& out) {
  if (!list || !list->is_array()) return false;
  for (const json& entry : *list) {
    const auto price = fields::decimal(fields::member(entry, "price"));
    const auto size = fields::decimal(fields::member(entry, "size"));
    if (!price || !price->is_price() || !size || !size->positive()) continue;
    out.push_back(BookLevel{*price, *size});
  }
  return true;
}

ApiResult<Book> book_of(ApiResult<json> answer, bool via_relay) {
  if (!answer) return answer.error();
  auto book = parse_book(*answer);
  if (!book) return ApiError{200, kUnreadable};
  book->via_relay = via_relay;
  return std::move(*book);
}

Task<ApiResult<Book>> book_direct(ApiClient& client, std::string token) {
  co_return book_of(co_await client.clob_get("/book?token_id=" + encode_component(token)), false);
}

Task<ApiResult<Book>> book_relay(ApiClient& client, std::string token, bool fresh) {
  RelayRequest r = relay_get("/order/book/" + encode_component(token) + (fresh ? "?fresca=1" : ""));
  r.raw = true;
  r.no_store = fresh;
  co_return book_of(body_of(co_await client.relay_request(std::move(r))), true);
}

}  // namespace

std::optional<Book> parse_book(const json& answer) {
  Book book;
  if (!read_side(fields::member(answer, "bids"), book.bids) ||
      !read_side(fields::member(answer, "asks"), book.asks)) {
    return std::nullopt;
  }
  book.last_trade_price = fields::decimal(fields::member(answer, "last_trade_price"));
  if (auto tick = fields::decimal(fields::member(answer, "tick_size")); tick && tick->positive()) {
    book.tick_size = *tick;
  }
  return book;
}

Task<ApiResult<Book>> fetch_book(ApiClient& client, std::string token, bool fresh) {
  RouteFn<Book> direct = [&client, token] { return book_direct(client, token); };
  RouteFn<Book> relay = [&client, token, fresh] { return book_relay(client, token, fresh); };
  co_return co_await client.routed(direct, relay);
}

Task<std::optional<double>> fetch_tick_size(ApiClient& client, std::string token) {
  auto book = co_await fetch_book(client, std::move(token), true);
  if (!book) co_return std::nullopt;
  co_return book->tick_size.to_double();
}

}  // namespace quorvane::relay
