#include "relay/balance_allowance.h"

#include <algorithm>
#include <cctype>

#include "relay/answer_fields.h"
#include "relay/signed_request.h"

namespace quorvane::relay {

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::optional<ChainAmount> chain_amount(const json* value) {
  if (value == nullptr) return std::nullopt;
  std::string digits;
  if (value->is_number_unsigned() || value->is_number_integer()) {
    if (value->is_number_integer() && value->get<std::int64_t>() < 0) return std::nullopt;
    digits = value->dump();
  } else if (value->is_string()) {
    digits = value->get<std::string>();
  } else {
    return std::nullopt;
  }
  if (digits.empty() || digits.size() > 100 ||
      !std::all_of(digits.begin(), digits.end(),
                   [](unsigned char c) { return std::isdigit(c) != 0; })) {
    return std::nullopt;
  }
  const auto first = digits.find_first_not_of('0');
  ChainAmount out;
  out.positive = first != std::string::npos;
  const std::size_t significant = out.positive ? digits.size() - first : 0;
  // 15 digits of millionths stay well inside a Decimal.
  if (significant <= 15) {
    out.value = Decimal::from_micros(out.positive ? std::stoll(digits.substr(first)) : 0);
  }
  return out;
}

std::optional<BalanceAllowance> parse_balance_allowance(const json& answer) {
  auto balance = chain_amount(fields::member(answer, "balance"));
  if (!balance) return std::nullopt;
  BalanceAllowance out;
  out.balance = *balance;
  if (const json* map = fields::member(answer, "allowances"); map && map->is_object()) {
    for (const auto& [spender, amount] : map->items()) {
      if (auto a = chain_amount(&amount)) out.allowances[lower(spender)] = *a;
    }
  }
  out.allowance = chain_amount(fields::member(answer, "allowance"));
  return out;
}

std::string balance_allowance_path(const BalanceQuery& query) {
  QueryParams params;
  if (query.token_id.empty()) {
    params.emplace_back("asset_type", "COLLATERAL");
  } else {
    params.emplace_back("asset_type", "CONDITIONAL");
    params.emplace_back("token_id", query.token_id);
  }
  params.emplace_back("signature_type", std::to_string(query.signature_type));
  return with_query("/balance-allowance", params);
}

Task<ApiResult<BalanceAllowance>> fetch_balance_allowance(ApiClient& client,
                                                          crypto::ApiCredentials creds,
                                                          std::string signer,
                                                          std::int64_t timestamp_s,
                                                          BalanceQuery query) {
  auto request = sign_request(creds, signer, timestamp_s, "GET", balance_allowance_path(query));
  if (!request) co_return request.error();
  auto answer = co_await client.signed_call(std::move(*request));
  if (!answer) co_return answer.error();
  auto read = parse_balance_allowance(answer->body);
  if (!read) co_return ApiError{200, kUnreadable};
  co_return std::move(*read);
}

}  // namespace quorvane::relay
