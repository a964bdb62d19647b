#include "core/js_string.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <jsc/jsc.h>

namespace quorvane::host {
namespace {

// A real JavaScript engine judges the literals: each must evaluate to exactly its text
// and must never run anything of its own.
class JsStringLiteral : public ::testing::Test {
 protected:
  // One engine for the whole run, never torn down: JavaScriptCore's VM teardown calls
  // back into shared_ptr code instantiated in this (sanitised) binary, which UBSan's
  // vptr check misreads.
  void SetUp() override {
    static JSCContext* const shared = jsc_context_new();
    ctx_ = shared;
    eval("delete globalThis.pwned");
  }

  // Evaluates `prefix + literal + suffix` and answers the resulting string (as UTF-8).
  std::string eval(const std::string& script) {
    JSCValue* v = jsc_context_evaluate(ctx_, script.c_str(), static_cast<gssize>(script.size()));
    JSCException* e = jsc_context_get_exception(ctx_);
    std::string out;
    if (e != nullptr) {
      out = std::string("<exception> ") + jsc_exception_get_message(e);
      jsc_context_clear_exception(ctx_);
    } else {
      GBytes* bytes = jsc_value_to_string_as_bytes(v);
      gsize size = 0;
      const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
      out.assign(data == nullptr ? "" : data, size);
      g_bytes_unref(bytes);
    }
    g_object_unref(v);
    return out;
  }

  bool pwned() { return eval("typeof globalThis.pwned") != "undefined"; }

  JSCContext* ctx_ = nullptr;
};

TEST_F(JsStringLiteral, EvaluatesToTheSameTextAndBreaksNothingOut) {
  const std::string cases[] = {
      "",
      "plain",
      R"(")",
      R"(\)",
      R"(\")",
      R"("); globalThis.pwned = 1; (")",
      R"(\"); globalThis.pwned = 1; //)",
      "'; globalThis.pwned = 1; '",
      "`${globalThis.pwned = 1}`",
      "</script><script>globalThis.pwned = 1</script>",
      "line\nbreak\r\nand\ttab\x01\x1f\x7f",
      "\xe2\x80\xa8\"); globalThis.pwned = 1; //\xe2\x80\xa9",  // U+2028/2029 end lines in older
                                                                // engines
      std::string("nul\0inside", 10),
      "accents: pre\xc3\xa7o \xe2\x80\x94 \xc2\xb7",
      "astral: \xf0\x9f\x94\x92",
      "{\"topic\":\"t\",\"value\":\"</script>\\\"\"}",
  };
  for (const auto& text : cases) {
    const auto lit = js_string_literal(text);
    // Every byte of the literal is printable ASCII, whatever came in.
    for (char c : lit) ASSERT_TRUE(c >= 0x20 && c < 0x7f) << lit;
    EXPECT_EQ(eval("(" + lit + ")"), text) << lit;
    // Also inside a call expression, as the push dispatcher uses it.
    EXPECT_EQ(eval("String(" + lit + ")"), text) << lit;
    EXPECT_FALSE(pwned()) << lit;
  }
}

TEST_F(JsStringLiteral, InvalidUtf8BecomesReplacementCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\xff"
       "b",
       "a\xef\xbf\xbd"
       "b"},
      {"\xc3", "\xef\xbf\xbd"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // an encoded surrogate
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                  // overlong '/'
  };
  for (const auto& [in, out] : cases) {
    const auto lit = js_string_literal(in);
    EXPECT_EQ(eval("(" + lit + ")"), out) << lit;
  }
}

}  // namespace
}  // namespace quorvane::host
