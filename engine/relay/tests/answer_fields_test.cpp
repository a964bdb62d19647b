// The one reader of an answer's refusal text, over every form the exchange and the relay
// use, and the places that read it: a 2xx order answer with `success` false.
#include "relay/answer_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "relay/orders.h"

namespace quorvane::relay {
namespace {

using nlohmann::json;

struct RefusalCase {
  const char* body;
  const char* text;
};

const RefusalCase kRefusals[] = {
    // Each field alone.
    {R"({"error":"not enough balance / allowance"})", "not enough balance / allowance"},
    {R"({"errorMsg":"order couldn't be fully filled"})", "order couldn't be fully filled"},
    {R"({"error_msg":"invalid post-only order: order crosses book"})",
     "invalid post-only order: order crosses book"},
    {R"({"message":"trading is paused"})", "trading is paused"},
    {R"({"detail":"saldo insuficiente"})", "saldo insuficiente"},
    // The order of reading.
    {R"({"detail":"d","message":"m","error_msg":"u","errorMsg":"c","error":"e"})", "e"},
    {R"({"detail":"d","message":"m","error_msg":"u","errorMsg":"c"})", "c"},
    {R"({"detail":"d","message":"m","error_msg":"u"})", "u"},
    {R"({"detail":"d","message":"m"})", "m"},
    // Empty or blank strings give way to the next field.
    {R"({"error":"","errorMsg":"","error_msg":"crosses book"})", "crosses book"},
    {R"({"error":"  \n","detail":"d"})", "d"},
    {R"({"errorMsg":""})", ""},
    // Values that are not strings are not read, whatever follows.
    {R"({"error":400,"detail":"d"})", "d"},
    {R"({"error":true,"errorMsg":null,"message":["x"]})", ""},
    {R"({"error":{"message":"nested"},"error_msg":"outer"})", "outer"},
    {R"({"error":{"message":"nested"}})", ""},
    {R"({"detail":[{"loc":["query","token_id"],"msg":"field required"}]})", ""},
    // Not an object at all.
    {R"("not enough balance")", ""},
    {R"(["error","x"])", ""},
    {"null", ""},
    {R"({})", ""},
    // Kept as it came.
    {R"({"error":" spaced "})", " spaced "},
};

TEST(RefusalText, IsTheFirstNonBlankStringOfTheKnownFields) {
  for (const RefusalCase& c : kRefusals) {
    EXPECT_EQ(fields::refusal_text(json::parse(c.body)), c.text) << c.body;
  }
}

TEST(RefusalText, A2xxOrderAnswerWithSuccessFalseReadsEveryField) {
  struct Case {
    const char* body;
    bool refused;
    const char* text;
  };
  const Case cases[] = {
      {R"({"success":false,"errorMsg":"not enough balance / allowance"})", true,
       "not enough balance / allowance"},
      {R"({"success":false,"error_msg":"invalid post-only order: order crosses book"})", true,
       "invalid post-only order: order crosses book"},
      {R"({"success":false,"error":"invalid tick size"})", true, "invalid tick size"},
      {R"({"success":false,"message":"market closed"})", true, "market closed"},
      {R"({"success":false,"detail":"trading disabled"})", true, "trading disabled"},
      {R"({"success":false,"errorMsg":"","error_msg":"FOK not filled"})", true, "FOK not filled"},
      {R"({"success":false,"errorMsg":{"code":1}})", true, ""},
      {R"({"success":false})", true, ""},
      {R"({"success":"false","errorMsg":"x"})", false, "x"},
      {R"({"success":true,"errorMsg":"","orderID":"0xo"})", false, ""},
  };
  for (const Case& c : cases) {
    const OrderAnswer answer = parse_order_answer(json::parse(c.body));
    EXPECT_EQ(answer.refused, c.refused) << c.body;
    EXPECT_EQ(answer.error, c.text) << c.body;
  }
}

}  // namespace
}  // namespace quorvane::relay
