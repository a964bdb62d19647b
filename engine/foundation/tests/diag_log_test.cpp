#include "foundation/diag_log.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace quorvane::foundation {
namespace {

constexpr runtime::Millis kStart = 1'797'154'214'720;  // 2026-12-13T09:30:14.720Z

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

struct Clocked {
  runtime::Millis now = kStart;
  DiagLog log{[this] { return now; }};
};

TEST(DiagLog, KeepsTheLast400EventsAndCountsThemInTheHeader) {
  Clocked c;
  for (int i = 0; i < 450; ++i) {
    c.now = kStart + i;
    c.log.log("book.snapshot", DiagData{{"n", i}});
  }
  EXPECT_EQ(c.log.size(), 400u);
  auto lines = lines_of(c.log.text());
  ASSERT_EQ(lines.size(), 402u);
  EXPECT_EQ(lines[1], "# 2026-12-13T09:30:14.720Z (t=0) · 400 eventos");
  EXPECT_EQ(lines[2], "     50ms book.snapshot {\"n\":50}");
  EXPECT_EQ(lines[401], "    449ms book.snapshot {\"n\":449}");
}

TEST(DiagLog, EventLinesRightAlignTheTimeInSevenCharacters) {
  struct Case {
    runtime::Millis after;
    const char* line;
  } cases[] = {
      {0, "      0ms t"},           {5, "      5ms t"},
      {12'345, "  12345ms t"},      {1'234'567, "1234567ms t"},
      {12'345'678, "12345678ms t"}, {-3, "     -3ms t"},  // a clock stepped back
  };
  for (const auto& tc : cases) {
    Clocked c;
    c.now = kStart + tc.after;
    c.log.log("t");
    EXPECT_EQ(lines_of(c.log.text()).back(), tc.line);
  }
}

TEST(DiagLog, DataIsCompactJsonInGivenOrderOrAMarkWhenItCannotBeSerialised) {
  Clocked c;
  c.log.log("servidor.escolhido", DiagData{{"nome", "sp-1"}, {"ms", 42}, {"ok", true}});
  c.log.log("ws.bruto", DiagData("bad \xFF utf-8"));
  c.log.log("book.abrindo");
  c.log.log("book.fechou", nullptr);
  c.log.log("ordem.morta", DiagData{{"id", short_id("0x0123456789abcdef")}, {"p", 0.55}});
  // Whole numbers held as doubles read as a page writes them.
  c.log.log("vol.oposto", DiagData{{"preco", 0.5}, {"size", 10.0}, {"z", -0.0}, {"l", {2.0, 2.5}}});
  auto lines = lines_of(c.log.text());
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[2], R"(      0ms servidor.escolhido {"nome":"sp-1","ms":42,"ok":true})");
  EXPECT_EQ(lines[3], "      0ms ws.bruto <não serializável>");
  EXPECT_EQ(lines[4], "      0ms book.abrindo");
  EXPECT_EQ(lines[5], "      0ms book.fechou null");
  EXPECT_EQ(lines[6], R"(      0ms ordem.morta {"id":"abcdef","p":0.55})");
  EXPECT_EQ(lines[7], R"(      0ms vol.oposto {"preco":0.5,"size":10,"z":0,"l":[2,2.5]})");
  const DiagData snapshot{{"pos", 3.0}, {"preco", 0.25}};
  EXPECT_EQ(lines_of(c.log.text(&snapshot))[2], R"(# {"pos":3,"preco":0.25})");
}

TEST(DiagLog, HeaderHasTwoLinesWithoutSnapshotAndThreeWithOne) {
  Clocked c;
  c.log.log("a");
  auto plain = lines_of(c.log.text());
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_EQ(plain[0], "# diagnóstico da ladder · build melhorias-2026-10-18");

  c.log.set_label("  0x12ab…9f0e  ");
  DiagData snap{{"versao", "0.1.25"}, {"token", "123"}, {"usoKb", 12}};
  auto with = lines_of(c.log.text(&snap));
  ASSERT_EQ(with.size(), 4u);
  EXPECT_EQ(with[0],
            "# diagnóstico da ladder · build melhorias-2026-10-18 · v0.1.25 · 0x12ab…9f0e");
  EXPECT_EQ(with[1], "# 2026-12-13T09:30:14.720Z (t=0) · 1 eventos");
  EXPECT_EQ(with[2], R"(# {"versao":"0.1.25","token":"123","usoKb":12})");
  EXPECT_EQ(with[3], "      0ms a");

  for (DiagData s : {DiagData{{"versao", ""}}, DiagData{{"versao", 25}}, DiagData::object()}) {
    EXPECT_EQ(lines_of(c.log.text(&s))[0],
              "# diagnóstico da ladder · build melhorias-2026-10-18 · 0x12ab…9f0e")
        << s.dump();
  }
}

TEST(DiagLog, LabelIsTrimmedAndCutTo32Characters) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {" \t\n ", ""},
      {"\u00A0 trader \u3000", "trader"},
      {std::string(40, 'a'), std::string(32, 'a')},
      {std::string(31, 'a') + "ção", std::string(31, 'a') + "ç"},   // cut by characters
      {std::string(31, 'a') + "\U0001F3BE", std::string(31, 'a')},  // no half pair
      {std::string(30, 'a') + "\U0001F3BEz", std::string(30, 'a') + "\U0001F3BE"},
  };
  Clocked c;
  for (const auto& tc : cases) {
    c.log.set_label(tc.in);
    EXPECT_EQ(c.log.label(), tc.out) << tc.in;
  }
}

TEST(DiagLog, ShapeOnceLogsFieldsAndFeeLikeValuesOncePerTag) {
  Clocked c;
  DiagData trade{
      {"id", "t1"},
      {"fee_rate_bps", "20"},
      {"TakerFee", 0.01},
      {"taxes", DiagData{{"x", 1}}},  // an object: not listed under taxa
      {"makerRebate", nullptr},
      {"maker_orders", DiagData::array({DiagData{{"order_id", "o"}, {"commission", 3}}})}};
  c.log.log_shape_once("ws.trade.campos", trade, "maker_orders");
  c.log.log_shape_once("ws.trade.campos", DiagData{{"other", 1}});   // tag already used
  c.log.log_shape_once("rest.vps.campos", DiagData::array({1, 2}));  // not an object
  c.log.log_shape_once("rest.activity.campos", DiagData{{"side", "BUY"}}, "missing");
  auto lines = lines_of(c.log.text());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2],
            "      0ms ws.trade.campos "
            R"({"campos":["id","fee_rate_bps","TakerFee","taxes","makerRebate","maker_orders"],)"
            R"("taxa":{"fee_rate_bps":"20","TakerFee":0.01,"makerRebate":null},"achou":true,)"
            R"("maker_orders":{"campos":["order_id","commission"],"taxa":{"commission":3}}})");
  EXPECT_EQ(lines[3],
            R"(      0ms rest.activity.campos {"campos":["side"],"taxa":{},"achou":false})");
}

TEST(DiagLog, CopyUsesTheClipboardAndFallsBackToTheConsole) {
  enum class Clip { None, Accepts, Refuses };
  for (Clip clip : {Clip::None, Clip::Accepts, Clip::Refuses}) {
    Clocked c;
    c.log.log("fechar.clique");
    std::string on_clipboard, on_console;
    if (clip != Clip::None) {
      c.log.set_clipboard([&, clip](std::string text, std::function<void(bool)> done) {
        if (clip == Clip::Accepts) on_clipboard = text;
        done(clip == Clip::Accepts);
      });
    }
    c.log.set_console([&](const std::string& text) { on_console = text; });
    std::optional<bool> result;
    DiagData snap{{"versao", "0.1.25"}};
    c.log.copy(&snap, [&](bool ok) { result = ok; });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, clip == Clip::Accepts);
    const std::string& got = clip == Clip::Accepts ? on_clipboard : on_console;
    EXPECT_EQ(got, c.log.text(&snap));
    EXPECT_TRUE((clip == Clip::Accepts ? on_console : on_clipboard).empty());
  }
}

TEST(DiagLog, RestartBeginsAFreshHistory) {
  Clocked c;
  c.log.set_label("x");
  c.log.log("a");
  c.log.log_shape_once("s", DiagData{{"f", 1}});
  c.now += 1000;
  c.log.restart();
  c.log.log_shape_once("s", DiagData{{"f", 1}});
  auto lines = lines_of(c.log.text());
  EXPECT_EQ(lines[0], "# diagnóstico da ladder · build melhorias-2026-10-18");
  EXPECT_EQ(lines[1], "# 2026-12-13T09:30:15.720Z (t=0) · 1 eventos");
  EXPECT_EQ(lines[2].substr(0, 12), "      0ms s ");
}

TEST(DiagLog, IsoTimesAndShortIds) {
  EXPECT_EQ(iso_utc(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(iso_utc(kStart), "2026-12-13T09:30:14.720Z");
  EXPECT_EQ(iso_utc(-1), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(short_id("0xabcdef0123456789"), "456789");
  EXPECT_EQ(short_id("abc"), "abc");
}

}  // namespace
}  // namespace quorvane::foundation
