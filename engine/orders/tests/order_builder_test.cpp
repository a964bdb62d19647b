#include "orders/order_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "crypto/deposit_wallet.h"
#include "crypto/eip712.h"
#include "crypto/hex.h"

namespace quorvane::orders {
namespace {

using foundation::Phrase;
using nlohmann::json;
using relay::Side;

const char* const kKeyHex = "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
const std::string kKeyAddress = "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23";
const std::string kFunder = "0x1111111111111111111111111111111111111111";
const std::string kToken =
    "71321045679252212594626385532706912750332728571942532289631379312455583992563";

crypto::PrivateKey test_key() { return crypto::PrivateKey::from_hex(kKeyHex).value(); }

OrderRequest request(double price, double size, double tick, Side side = Side::buy) {
  return OrderRequest{kToken, price, size, tick, side};
}

BuildInput input(OrderRequest r, std::int64_t signature_type = 0, bool neg_risk = false,
                 std::optional<std::string> versao = std::nullopt) {
  BuildInput in;
  in.request = std::move(r);
  in.params.funder_address = signature_type == 0 ? kKeyAddress : kFunder;
  in.params.signature_type = signature_type;
  in.params.neg_risk = neg_risk;
  in.params.versao = std::move(versao);
  in.salt = "812734981273";
  in.timestamp_ms = 1765600000000;
  return in;
}

struct Logged {
  std::string tag;
  foundation::DiagData data;
};

struct Recorder {
  std::vector<Logged> events;
  foundation::LogFn fn() {
    return [this](std::string_view tag, foundation::DiagData data) {
      events.push_back({std::string(tag), std::move(data)});
    };
  }
};

// The address that signed `document` with the 65-byte signature `sig`.
std::string signer_of(const json& document, std::span<const std::uint8_t> sig) {
  auto hash = crypto::hash_typed_data(document);
  EXPECT_TRUE(hash) << hash.error();
  crypto::Signature s{};
  std::copy_n(sig.begin(), 65, s.begin());
  auto address = crypto::recover_address(hash->digest, s);
  return address ? crypto::checksum_address(*address) : std::string("unrecoverable");
}

TEST(OrderTick, MapsNumbersOntoTheKnownStepsOnly) {
  struct {
    double tick;
    std::optional<std::string_view> text;
  } cases[] = {
      {0.1, "0.1"},           {0.01, "0.01"},
      {0.005, "0.005"},       {0.0025, "0.0025"},
      {0.001, "0.001"},       {0.0001, "0.0001"},
      {0.01 + 5e-10, "0.01"}, {0.1 - 1e-10, "0.1"},
      {0.02, std::nullopt},   {0.01 + 1e-8, std::nullopt},
      {0, std::nullopt},      {std::nan(""), std::nullopt},
      {-0.01, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(tick_text(c.tick), c.text) << c.tick;
}

// Every case is one that a product of doubles gets wrong in the last millionth, or a
// rounding step of its tick's row; the expected amounts are worked out by hand.
TEST(OrderAmounts, RoundByTheTickRowWithoutBinaryDrift) {
  struct {
    double price, size, tick;
    Side side;
    std::int64_t maker, taker;
  } cases[] = {
      {0.53, 10, 0.01, Side::buy, 5300000, 10000000},
      {0.53, 10, 0.01, Side::sell, 10000000, 5300000},
      {0.53, 10.555, 0.01, Side::buy, 5591500, 10550000},
      {0.1 + 0.2, 0.07 * 3, 0.1, Side::buy, 63000, 210000},
      {0.35, 10, 0.1, Side::sell, 10000000, 4000000},  // half up, though 0.35 is below in binary
      {0.57, 100, 0.01, Side::buy, 57000000, 100000000},
      {0.29, 3.33, 0.01, Side::sell, 3330000, 965700},
      {0.1 + 0.2, 1.1, 0.01, Side::buy, 330000, 1100000},
      {0.57, 123456.78, 0.01, Side::buy, 70370364600, 123456780000},
      {0.115, 7, 0.005, Side::buy, 805000, 7000000},
      {0.1175, 12.34, 0.005, Side::buy, 1456120, 12340000},
      {0.9975, 10.555, 0.0025, Side::buy, 10523625, 10550000},
      {0.9975, 10.555, 0.0025, Side::sell, 10550000, 10523625},
      {0.00125, 1000, 0.0025, Side::buy, 1300000, 1000000000},
      {0.0035, 100, 0.001, Side::buy, 400000, 100000000},
      {0.123, 0.07 * 3, 0.001, Side::sell, 210000, 25830},
      {0.0035, 100, 0.0001, Side::buy, 350000, 100000000},
      {0.0035, 10.555, 0.0001, Side::buy, 36925, 10550000},
      {0.12345, 3, 0.0001, Side::sell, 3000000, 370500},
      {0.5, 0, 0.01, Side::buy, 0, 0},
      {0.5, 0.009, 0.01, Side::buy, 0, 0},
  };
  for (const auto& c : cases) {
    auto amounts = order_amounts(request(c.price, c.size, c.tick, c.side));
    ASSERT_TRUE(amounts) << c.price << " × " << c.size;
    EXPECT_EQ(*amounts, (Amounts{c.maker, c.taker}))
        << c.price << " × " << c.size << " tick " << c.tick;
  }
}

TEST(OrderAmounts, RefusesAnUnknownTickAndNumbersThatAreNoOrder) {
  auto unknown = order_amounts(request(0.5, 10, 0.02));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.failure(), Phrase::of("assinatura.tickDesconhecido", {"0.02"}));

  struct {
    double price, size;
  } bad[] = {{std::nan(""), 10},
             {0.5, std::nan("")},
             {0.5, -1},
             {0, 10},
             {1, 10},
             {1.5, 10},
             {-0.5, 10},
             {0.5, 1e300},
             {0.5, std::numeric_limits<double>::infinity()}};
  for (const auto& c : bad) {
    auto amounts = order_amounts(request(c.price, c.size, 0.01));
    ASSERT_FALSE(amounts) << c.price << " × " << c.size;
    EXPECT_EQ(amounts.failure().key, "assinatura.pedidoInvalido");
  }
}

TEST(ExchangeVersion, MarketVersionsPickTheExchangeAndOthersAreRefused) {
  EXPECT_EQ(*exchange_version(std::nullopt), 2);
  EXPECT_EQ(*exchange_version("v1"), 2);
  EXPECT_EQ(*exchange_version("v2"), 3);
  for (std::string other : {"v3", "", "V2"}) {
    auto v = exchange_version(other);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.failure(), Phrase::of("assinatura.versaoDesconhecida", {other}));
  }
}

TEST(SignedOrder, SignsForTheContractOfItsVersionMarketAndChain) {
  struct {
    std::optional<std::string> versao;
    bool neg_risk;
    std::uint64_t chain;
    int exchange;
  } cases[] = {
      {std::nullopt, false, kPolygon, 2}, {"v1", true, kPolygon, 2}, {"v2", false, kPolygon, 3},
      {"v2", true, kPolygon, 3},          {"v1", false, kAmoy, 2},   {"v2", false, kAmoy, 3},
  };
  auto key = test_key();
  for (const auto& c : cases) {
    for (std::int64_t type : {0, 1, 2}) {
      auto in = input(request(0.53, 10, 0.01), type, c.neg_risk, c.versao);
      in.chain_id = c.chain;
      auto order = build_signed_order(in, key);
      ASSERT_TRUE(order) << order.failure().key << order.failure().text;
      EXPECT_EQ(order->exchange_version, c.exchange);
      EXPECT_EQ(order->fields.signer, kKeyAddress);
      EXPECT_EQ(order->fields.maker, in.params.funder_address);
      EXPECT_EQ(order->fields.signature_type, type);
      auto document = crypto::order_typed_data(c.exchange, c.neg_risk, order->fields, c.chain);
      ASSERT_TRUE(document);
      auto sig = crypto::from_hex(order->signature);
      ASSERT_TRUE(sig);
      ASSERT_EQ(sig->size(), 65u);
      EXPECT_EQ(signer_of(*document, *sig), kKeyAddress);
      // A signature for another contract or chain would recover to someone else.
      auto elsewhere = crypto::order_typed_data(c.exchange, !c.neg_risk, order->fields,
                                                c.chain == kPolygon ? kAmoy : kPolygon);
      EXPECT_NE(signer_of(*elsewhere, *sig), kKeyAddress);
    }
  }
}

TEST(SignedOrder, FieldsCarryTheRequestAsTheExchangeReadsIt) {
  auto key = test_key();
  auto in = input(request(0.53, 10.555, 0.01, Side::sell));
  in.salt = "000123";
  in.builder = "0x" + std::string(62, '0') + "ab";
  auto order = build_signed_order(in, key);
  ASSERT_TRUE(order);
  const auto& f = order->fields;
  EXPECT_EQ(f.salt, "123");
  EXPECT_EQ(f.token_id, kToken);
  EXPECT_EQ(f.maker_amount, "10550000");
  EXPECT_EQ(f.taker_amount, "5591500");
  EXPECT_EQ(f.side, 1);
  EXPECT_EQ(order->side_text(), "SELL");
  EXPECT_EQ(f.timestamp, "1765600000000");
  EXPECT_EQ(f.metadata, "0x" + std::string(64, '0'));
  EXPECT_EQ(f.builder, in.builder);
  EXPECT_EQ(order->expiration, "0");

  for (const std::string& bad_salt :
       {std::string(), std::string("12a"), std::string("-5"), std::string(79, '9')}) {
    in.salt = bad_salt;
    EXPECT_FALSE(build_signed_order(in, key)) << bad_salt;
  }
  in.salt = "1";
  in.builder = "0x12";
  EXPECT_FALSE(build_signed_order(in, key));
}

TEST(SignedOrder, DepositWalletSignatureWrapsTheOrderForTheWallet) {
  auto key = test_key();
  auto order = build_signed_order(input(request(0.53, 10, 0.01), 3, false, "v2"), key);
  ASSERT_TRUE(order);
  EXPECT_EQ(order->fields.maker, kFunder);
  EXPECT_EQ(order->fields.signer, kFunder);

  auto sig = crypto::from_hex(order->signature);
  ASSERT_TRUE(sig);
  ASSERT_EQ(sig->size(), 65u + 32 + 32 + 186 + 2);
  auto document = crypto::order_typed_data(3, false, order->fields);
  ASSERT_TRUE(document);
  auto hash = crypto::hash_typed_data(*document);
  ASSERT_TRUE(hash);
  const std::uint8_t* p = sig->data();
  EXPECT_TRUE(std::equal(hash->domain_separator.begin(), hash->domain_separator.end(), p + 65));
  EXPECT_TRUE(std::equal(hash->struct_hash.begin(), hash->struct_hash.end(), p + 97));
  EXPECT_EQ(std::string(p + 129, p + 129 + 186), crypto::kOrderTypeString);
  EXPECT_EQ(p[315], 0x00);
  EXPECT_EQ(p[316], 0xba);

  auto wrapper = crypto::typed_data_sign_document(*document, kFunder);
  ASSERT_TRUE(wrapper);
  EXPECT_EQ(signer_of(*wrapper, *sig), kKeyAddress);
  // The plain order signature would not do for the wallet.
  EXPECT_NE(signer_of(*document, *sig), kKeyAddress);
}

TEST(SignedOrder, PriceCheckRefusesAmountsThatExpressAnotherPrice) {
  auto key = test_key();
  Recorder log;
  auto refused = build_signed_order(input(request(0.537, 10, 0.01)), key, log.fn());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.failure(),
            Phrase::of("assinatura.repreco", {"0.540", "1.85", "0.537", "1.86"}));
  ASSERT_EQ(log.events.size(), 2u);
  EXPECT_EQ(log.events[1].tag, "assinatura.repreco");
  EXPECT_EQ(log.events[1].data, (foundation::DiagData{{"token", foundation::short_id(kToken)},
                                                      {"lado", "BUY"},
                                                      {"pedido", 0.537},
                                                      {"assinado", 0.54},
                                                      {"tick", "0.01"}}));

  // A quarter of the tick is still the same price; a hair more is not.
  struct {
    double price;
    Side side;
    bool sent;
  } cases[] = {{0.5325, Side::buy, true},  {0.5326, Side::buy, false},
               {0.5325, Side::sell, true}, {0.5374, Side::sell, false},
               {0.0035, Side::buy, false}, {0.002, Side::buy, true},
               {0.53, Side::sell, true},   {0.1 + 0.2, Side::buy, true},
               {0.9975, Side::buy, true},  {0.99749, Side::buy, false}};
  for (const auto& c : cases) {
    auto order = build_signed_order(input(request(c.price, 10, 0.01, c.side)), key);
    EXPECT_EQ(order.ok(), c.sent) << c.price;
  }
}

TEST(SignedOrder, ExactAmountsAreSignedAsGivenWithoutPriceCheck) {
  auto key = test_key();
  auto in = input(request(0.537, 10, 0.01));
  in.exact = Amounts{5370000, 10000000};
  auto order = build_signed_order(in, key);
  ASSERT_TRUE(order);
  EXPECT_EQ(order->fields.maker_amount, "5370000");
  EXPECT_EQ(order->fields.taker_amount, "10000000");
}

TEST(SignedOrder, StepsFailInOrderAndLogTheTick) {
  auto key = test_key();
  Recorder log;
  auto in = input(request(0.537, 10, 0.02), 0, false, "v9");
  auto order = build_signed_order(in, key, log.fn());
  ASSERT_FALSE(order);
  EXPECT_EQ(order.failure().key, "assinatura.tickDesconhecido");
  EXPECT_TRUE(log.events.empty());

  in.request.tick = 0.001;
  in.params.tick_size = "0.01";
  order = build_signed_order(in, key, log.fn());
  ASSERT_FALSE(order);
  EXPECT_EQ(order.failure(), Phrase::of("assinatura.versaoDesconhecida", {"v9"}));
  ASSERT_EQ(log.events.size(), 1u);
  EXPECT_EQ(log.events[0].tag, "assinatura.tick");
  EXPECT_EQ(log.events[0].data, (foundation::DiagData{{"token", foundation::short_id(kToken)},
                                                      {"tick", "0.001"},
                                                      {"preco", 0.537},
                                                      {"lado", "BUY"},
                                                      {"tickMeta", "0.01"},
                                                      {"divergiu", true}}));

  in.params.versao = "v1";
  in.params.tick_size = "0.001";
  log.events.clear();
  EXPECT_TRUE(build_signed_order(in, key, log.fn()));
  ASSERT_EQ(log.events.size(), 1u);
  EXPECT_EQ(log.events[0].data["divergiu"], false);
}

SignedOrder fixed_order() {
  SignedOrder order;
  auto& f = order.fields;
  f.salt = "123456789012345678901234567890";  // beyond what a double holds exactly
  f.maker = kFunder;
  f.signer = kKeyAddress;
  f.token_id = "42";
  f.maker_amount = "5300000";
  f.taker_amount = "10000000";
  f.signature_type = 2;
  f.timestamp = "1765600000000";
  order.signature = "0xabcd";
  return order;
}

TEST(OrderForms, PostBodyIsOneLineWithTheExchangesMemberOrder) {
  const std::string zero = "0x" + std::string(64, '0');
  EXPECT_EQ(order_post_body(fixed_order(), "api-key-1"),
            R"({"deferExec":false,"postOnly":false,"order":{"salt":123456789012345678901234567890,)"
            R"("maker":"0x1111111111111111111111111111111111111111",)"
            R"("signer":"0x2c7536E3605D9C16a7a3D7b1898e529396a65c23","tokenId":"42",)"
            R"("makerAmount":"5300000","takerAmount":"10000000","side":"BUY","signatureType":2,)"
            R"("timestamp":"1765600000000","expiration":"0","metadata":")" +
                zero + R"(","builder":")" + zero +
                R"(","signature":"0xabcd"},"owner":"api-key-1","orderType":"GTC"})");
  // Whatever the owner holds, the body stays one JSON document.
  auto body = order_post_body(fixed_order(), "a\"b\n");
  auto parsed = json::parse(body, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded());
  EXPECT_EQ(parsed["owner"], "a\"b\n");
  EXPECT_EQ(body.find('\n'), std::string::npos);
}

TEST(OrderForms, BuyPayloadAndCancelBody) {
  auto order = fixed_order();
  EXPECT_EQ(signed_buy_payload(order), (json{{"salt", "123456789012345678901234567890"},
                                             {"maker", kFunder},
                                             {"signer", kKeyAddress},
                                             {"token_id", "42"},
                                             {"maker_amount", "5300000"},
                                             {"taker_amount", "10000000"},
                                             {"side", "BUY"},
                                             {"signature_type", 2},
                                             {"timestamp", "1765600000000"},
                                             {"metadata", order.fields.metadata},
                                             {"builder", order.fields.builder},
                                             {"expiration", "0"},
                                             {"signature", "0xabcd"},
                                             {"order_type", "GTC"},
                                             {"post_only", false}}));
  EXPECT_EQ(cancel_body("0xab\"c"), R"({"orderID":"0xab\"c"})");
}

TEST(OrderSalt, ScalesTheRandomByTheTimeAndRounds) {
  EXPECT_EQ(order_salt(0.5, 1000), "500");
  EXPECT_EQ(order_salt(0.0005, 1001), "1");
  EXPECT_EQ(order_salt(0, 1765600000000), "0");
  EXPECT_EQ(order_salt(0.25, 1765600000000), "441400000000");
  for (double odd : {std::nan(""), -1.0, 2.0}) {
    auto salt = order_salt(odd, 1765600000000);
    EXPECT_LE(std::stoll(salt), 1765600000000) << odd;
    EXPECT_GE(std::stoll(salt), 0) << odd;
  }
}

}  // namespace
}  // namespace quorvane::orders
