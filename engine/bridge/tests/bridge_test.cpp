#include "bridge/bridge.h"

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/protocol_ts.h"
#include "runtime/fake_runtime.h"

namespace quorvane::bridge {

// A small protocol in the shape the areas declare theirs.
namespace sample {
struct Point {
  double x = 0;
  std::optional<std::string> label;
};
QV_SCHEMA(Point, x, label)
struct Shape {
  OneOf<"dot", "ring"> kind;
  std::vector<Point> points;
  Nullable<Point> centre;
  std::map<std::string, bool> flags;
  json extra;
};
QV_SCHEMA(Shape, kind, points, centre, flags, extra)
QV_COMMAND(Move, "shape_move", Point, Shape);
QV_COMMAND(Clear, "shape_clear", Nothing, Nothing);
QV_TOPIC(Current, "shape", Shape, State);
QV_TOPIC(Deltas, "shape.points", std::vector<Point>, Stream);
QV_TOPIC_FAMILY(Named, "named:", Point);
}  // namespace sample

namespace {

// A table with one command of each access kind plus a few that show argument handling.
CommandTable sample_table() {
  CommandTable t;
  t.add("echo", Access::View, [](const CallContext&, const json& args, ReplyFn reply) {
    reply(CallResult::success(args));
  });
  t.add("typed", Access::View, [](const CallContext&, const json& args, ReplyFn reply) {
    // Reading a field of the wrong type throws inside nlohmann; the table must turn
    // that into an error reply.
    reply(CallResult::success(args.at("n").get<int>() + 1));
  });
  t.add("set_title", Access::Permitted, [](const CallContext& ctx, const json&, ReplyFn reply) {
    reply(CallResult::success(ctx.label));
  });
  t.add("has_signing_key", Access::Own,
        [](const CallContext&, const json&, ReplyFn reply) { reply(CallResult::success(false)); });
  t.add("refuse", Access::View, [](const CallContext&, const json&, ReplyFn reply) {
    reply(CallResult::failure("no \"way\""));
  });
  return t;
}

std::optional<json> dispatch_one(const CommandTable& table, std::string_view message,
                                 std::string label = "main") {
  std::vector<std::string> replies;
  table.dispatch({std::move(label)}, message, [&](std::string r) { replies.push_back(r); });
  EXPECT_LE(replies.size(), 1u) << message;
  if (replies.empty()) return std::nullopt;
  return json::parse(replies.front());
}

TEST(CommandTable, AnswersEveryCallWithAnIdOnceAndDropsTheRest) {
  struct Case {
    std::string message;
    std::optional<std::string> reply;  // nullopt: dropped
  };
  const std::string deep(100000, '[');
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {"not json", std::nullopt},
      {"[1,2]", std::nullopt},
      {"42", std::nullopt},
      {deep, std::nullopt},
      {"{\"cmd\":\"echo\"}", std::nullopt},
      {"{\"id\":\"7\",\"cmd\":\"echo\"}", std::nullopt},
      {"{\"id\":1.5,\"cmd\":\"echo\"}", std::nullopt},
      {"{\"id\":null,\"cmd\":\"echo\"}", std::nullopt},
      {"{\"id\":1,\"cmd\":\"echo\",\"args\":\"\xff\xfe\"}", std::nullopt},
      {R"({"id":3})", R"({"id":3,"err":"malformed call: no command name"})"},
      {R"({"id":4,"cmd":5})", R"({"id":4,"err":"malformed call: no command name"})"},
      {R"({"id":5,"cmd":"echo","args":[1]})",
       R"({"id":5,"err":"malformed call: args must be an object"})"},
      {R"({"id":6,"cmd":"nope"})", R"({"id":6,"err":"unknown command nope"})"},
      {R"({"id":7,"cmd":"echo","args":{"x":[1,"é"]}})", R"({"id":7,"ok":{"x":[1,"é"]}})"},
      {R"({"id":8,"cmd":"echo"})", R"({"id":8,"ok":{}})"},
      {R"({"id":9,"cmd":"echo","args":null})", R"({"id":9,"ok":{}})"},
      {R"({"id":-2,"cmd":"echo","extra":true})", R"({"id":-2,"ok":{}})"},
      {R"({"id":9223372036854775807,"cmd":"echo"})", R"({"id":9223372036854775807,"ok":{}})"},
      {R"({"id":10,"cmd":"typed","args":{"n":"x"}})",
       R"({"id":10,"err":"invalid arguments for typed"})"},
      {R"({"id":11,"cmd":"typed","args":{}})", R"({"id":11,"err":"invalid arguments for typed"})"},
      {R"({"id":12,"cmd":"typed","args":{"n":41}})", R"({"id":12,"ok":42})"},
      {R"({"id":13,"cmd":"refuse"})", R"({"id":13,"err":"no \"way\""})"},
  };
  const CommandTable table = sample_table();
  for (const auto& c : cases) {
    auto got = dispatch_one(table, c.message);
    if (!c.reply) {
      EXPECT_FALSE(got.has_value()) << c.message.substr(0, 60) << " -> " << got->dump();
    } else {
      ASSERT_TRUE(got.has_value()) << c.message;
      EXPECT_EQ(*got, json::parse(*c.reply)) << c.message;
    }
  }
}

TEST(CommandTable, PermissionSetCoversMainAndLadderWindowsOnly) {
  struct Case {
    std::string label;
    std::string cmd;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"main", "set_title", true},
      {"ladder-lq3k2f-0abc", "set_title", true},
      {"ladder-", "set_title", true},
      {"other", "set_title", false},
      {"", "set_title", false},
      {"Main", "set_title", false},
      {"mainx", "set_title", false},
      {"xladder-1", "set_title", false},
      {"ladder", "set_title", false},
      // Own commands skip the permission set; the view's own logic is never refused.
      {"other", "has_signing_key", true},
      {"", "has_signing_key", true},
      {"other", "echo", true},
  };
  const CommandTable table = sample_table();
  for (const auto& c : cases) {
    EXPECT_EQ(label_permitted(c.label), c.label == "main" || c.label.starts_with("ladder-"));
    auto got = dispatch_one(table, R"({"id":1,"cmd":")" + c.cmd + R"("})", c.label);
    ASSERT_TRUE(got.has_value());
    if (c.allowed) {
      EXPECT_TRUE(got->contains("ok")) << c.label << " " << c.cmd << " " << got->dump();
    } else {
      EXPECT_EQ(
          got->value("err", ""),
          "command " + c.cmd + " not allowed by the access-control list of window " + c.label);
    }
  }
}

TEST(CommandTable, HandlerMayAnswerLaterAndOnlyTheReplyItGaveCounts) {
  CommandTable table;
  ReplyFn saved;
  table.add("later", Access::View,
            [&](const CallContext&, const json&, ReplyFn reply) { saved = std::move(reply); });
  std::vector<std::string> replies;
  table.dispatch({"main"}, R"({"id":5,"cmd":"later"})",
                 [&](std::string r) { replies.push_back(std::move(r)); });
  EXPECT_TRUE(replies.empty());
  ASSERT_TRUE(saved);
  saved(CallResult::success("done"));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(json::parse(replies[0]), json::parse(R"({"id":5,"ok":"done"})"));
  saved = nullptr;  // dropping an answered call says nothing more
  EXPECT_EQ(replies.size(), 1u);
}

TEST(CommandTable, ASecondRegistrationIsRefusedAndTheFirstStays) {
  CommandTable table = sample_table();
  EXPECT_THROW(table.add("echo", Access::View,
                         [](const CallContext&, const json&, ReplyFn reply) {
                           reply(CallResult::success(1));
                         }),
               std::logic_error);
  EXPECT_TRUE(table.has("echo"));
  EXPECT_FALSE(table.has("ech"));
  EXPECT_EQ(dispatch_one(table, R"({"id":1,"cmd":"echo","args":{"a":2}})")->at("ok"),
            json::parse(R"({"a":2})"));
}

TEST(CommandTable, InvalidUtf8InAReplyIsReplacedNotThrown) {
  CommandTable table;
  table.add("bad", Access::View, [](const CallContext&, const json&, ReplyFn reply) {
    reply(CallResult::success(std::string("a\xff") + "b"));
  });
  auto got = dispatch_one(table, R"({"id":1,"cmd":"bad"})");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->at("ok"),
            "a\xEF\xBF\xBD"
            "b");
}

using CommandTableDeathTest = ::testing::Test;

TEST_F(CommandTableDeathTest, HandlerThatNeverAnswersIsABug) {
  auto run = [] {
    CommandTable table;
    table.add("mute", Access::View, [](const CallContext&, const json&, ReplyFn) {});
    std::vector<std::string> replies;
    table.dispatch({"main"}, R"({"id":1,"cmd":"mute"})",
                   [&](std::string r) { replies.push_back(std::move(r)); });
    // Release builds still answer, so the page's promise cannot hang.
    if (replies.size() != 1 ||
        json::parse(replies[0]).value("err", "") != "command mute did not answer")
      std::abort();
  };
  EXPECT_DEBUG_DEATH(run(), "without answering");
}

TEST_F(CommandTableDeathTest, AnsweringTwiceIsABug) {
  auto run = [] {
    CommandTable table;
    table.add("twice", Access::View, [](const CallContext&, const json&, ReplyFn reply) {
      reply(CallResult::success(1));
      reply(CallResult::success(2));
    });
    std::vector<std::string> replies;
    table.dispatch({"main"}, R"({"id":1,"cmd":"twice"})",
                   [&](std::string r) { replies.push_back(std::move(r)); });
    if (replies.size() != 1) std::abort();
  };
  EXPECT_DEBUG_DEATH(run(), "answered twice");
}

// ---- topics

struct RecordingSink : ViewSink {
  std::vector<json> pushes;
  std::function<void()> on_push;
  void push(std::string message) override {
    pushes.push_back(json::parse(message));
    if (on_push) on_push();
  }
  std::vector<json> of_topic(const std::string& topic) const {
    std::vector<json> out;
    for (const auto& p : pushes)
      if (p.at("topic") == topic) out.push_back(p.at("value"));
    return out;
  }
  std::vector<std::string> topics() const {
    std::vector<std::string> out;
    for (const auto& p : pushes) out.push_back(p.at("topic"));
    return out;
  }
};

struct TopicPublisherTest : ::testing::Test {
  runtime::FakeRuntime rt;
  RecordingSink sink;
};

TEST_F(TopicPublisherTest, BurstWithinAFrameSendsOnlyTheLatestValueOnce) {
  TopicPublisher pub(rt, sink);
  for (int i = 0; i < 50; ++i) pub.publish("book", {{"seq", i}});
  EXPECT_TRUE(sink.pushes.empty()) << "pushes wait for the frame";
  rt.advance(TopicPublisher::kFrameMs - 1);
  EXPECT_TRUE(sink.pushes.empty());
  rt.advance(1);
  ASSERT_EQ(sink.pushes.size(), 1u);
  EXPECT_EQ(sink.pushes[0], json::parse(R"({"topic":"book","value":{"seq":49}})"));
  rt.advance(1000);
  EXPECT_EQ(sink.pushes.size(), 1u) << "nothing changed, nothing sent";
}

TEST_F(TopicPublisherTest, SteadyStreamSendsAtMostOnePushPerFramePerTopic) {
  TopicPublisher pub(rt, sink);
  constexpr int kMs = 400;
  for (int ms = 0; ms < kMs; ++ms) {
    pub.publish("book", ms);
    if (ms % 3 == 0) pub.publish("trades", ms);
    rt.advance(1);
  }
  rt.advance(TopicPublisher::kFrameMs);
  std::map<std::string, int> count;
  std::map<std::string, json> last;
  for (const auto& p : sink.pushes) {
    ++count[p.at("topic")];
    last[p.at("topic")] = p.at("value");
  }
  const int frames = kMs / static_cast<int>(TopicPublisher::kFrameMs) + 1;
  EXPECT_LE(count["book"], frames);
  EXPECT_GE(count["book"], frames - 1) << "a steady stream still reaches the view every frame";
  EXPECT_LE(count["trades"], frames);
  EXPECT_EQ(last["book"], kMs - 1);
  EXPECT_EQ(last["trades"], 399);
}

TEST_F(TopicPublisherTest, FlushSendsChangedTopicsInNameOrder) {
  TopicPublisher pub(rt, sink);
  pub.publish("position", 1);
  pub.publish("book", 2);
  pub.publish("orders", 3);
  pub.publish("book", 2);  // same value: still one push
  rt.advance(TopicPublisher::kFrameMs);
  EXPECT_EQ(sink.topics(), (std::vector<std::string>{"book", "orders", "position"}));

  sink.pushes.clear();
  pub.publish("orders", 3);  // unchanged: not sent again
  pub.publish("position", 4);
  pub.flush();
  EXPECT_EQ(sink.topics(), (std::vector<std::string>{"position"}));
  EXPECT_EQ(rt.pending_timers(), 0u) << "an explicit flush leaves no frame timer behind";
}

TEST_F(TopicPublisherTest, ReplayResendsEveryKnownTopicAndCurrentReadsBack) {
  TopicPublisher pub(rt, sink);
  pub.publish("b", "two");
  pub.publish("a", nullptr);  // a null value is still a value the view must see
  rt.advance(TopicPublisher::kFrameMs);
  sink.pushes.clear();

  pub.replay();
  EXPECT_EQ(sink.topics(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(pub.current("b"), "two");
  EXPECT_TRUE(pub.current("a").is_null());
  EXPECT_TRUE(pub.current("never").is_null());
}

TEST_F(TopicPublisherTest, PublishingFromInsideAPushWaitsForTheNextFrame) {
  TopicPublisher pub(rt, sink);
  int echoes = 0;
  sink.on_push = [&] {
    if (echoes++ < 3) pub.publish("echo", echoes);
  };
  pub.publish("start", true);
  rt.advance(TopicPublisher::kFrameMs);
  EXPECT_EQ(sink.topics(), (std::vector<std::string>{"start"}));
  rt.advance(TopicPublisher::kFrameMs);
  EXPECT_EQ(sink.topics(), (std::vector<std::string>{"start", "echo"}));
}

TEST_F(TopicPublisherTest, DestroyedPublisherIsNeverCalledBack) {
  {
    TopicPublisher pub(rt, sink);
    pub.publish("book", 1);
  }
  rt.advance(TopicPublisher::kFrameMs * 4);
  EXPECT_TRUE(sink.pushes.empty());
}

TEST_F(TopicPublisherTest, InvalidUtf8FromAServerIsReplacedNotThrown) {
  TopicPublisher pub(rt, sink);
  pub.publish("title", std::string("Fla\xe7o"));
  EXPECT_NO_THROW(rt.advance(TopicPublisher::kFrameMs));
  ASSERT_EQ(sink.pushes.size(), 1u);
  EXPECT_EQ(sink.pushes[0].at("value"), "Fla\xEF\xBF\xBDo");
}

TEST(CommandTable, RegisteringACommandTwiceIsAnErrorAtStartUp) {
  CommandTable table;
  auto noop = [](const CallContext&, const json&, ReplyFn reply) { reply(CallResult::success()); };
  table.add<sample::Clear>(Access::View, noop);
  EXPECT_THROW(table.add<sample::Clear>(Access::Own, noop), std::logic_error);
  EXPECT_THROW(table.add("shape_clear", Access::View, noop), std::logic_error);
  table.add("echo", Access::View, noop);
  EXPECT_THROW(table.add("echo", Access::View, noop), std::logic_error);
}

TEST(CommandTable, TypedCommandReadsItsArgumentsAndAnswersItsResult) {
  CommandTable table;
  table.add<sample::Move>(
      Access::View, [](const CallContext&, const sample::Point& p, Reply<sample::Shape> reply) {
        if (p.x < 0) return reply.fail("left of the origin");
        sample::Shape out;
        out.kind.value = "dot";
        out.points = {p};
        out.extra = p.label ? json(*p.label) : json(nullptr);
        reply(out);
      });
  struct Case {
    std::string args;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {R"({"x":1})",
       R"({"id":1,"ok":{"kind":"dot","points":[{"x":1}],"centre":null,"flags":{},"extra":null}})"},
      {R"({"x":2,"label":"a"})",
       R"({"id":1,"ok":{"kind":"dot","points":[{"x":2,"label":"a"}],"centre":null,"flags":{},"extra":"a"}})"},
      {R"({"x":2,"label":null})",
       R"({"id":1,"ok":{"kind":"dot","points":[{"x":2}],"centre":null,"flags":{},"extra":null}})"},
      {R"({"x":-1})", R"({"id":1,"err":"left of the origin"})"},
      {R"({})", R"({"id":1,"err":"invalid arguments for shape_move"})"},
      {R"({"x":"1"})", R"({"id":1,"err":"invalid arguments for shape_move"})"},
      {R"({"x":1,"label":7})", R"({"id":1,"err":"invalid arguments for shape_move"})"},
  };
  for (const auto& c : cases) {
    auto got = dispatch_one(table, R"({"id":1,"cmd":"shape_move","args":)" + c.args + "}");
    ASSERT_TRUE(got.has_value()) << c.args;
    EXPECT_EQ(*got, json::parse(c.reply)) << c.args;
  }
}

TEST(Schema, HandBuiltValuesAreCheckedAgainstTheirDeclaration) {
  const auto& shape = schema::type_of<sample::Shape>();
  const json good = json::parse(
      R"({"kind":"ring","points":[{"x":1},{"x":2.5,"label":"b"}],"centre":{"x":0},
          "flags":{"a":true},"extra":[1,"two"]})");
  EXPECT_EQ(schema::mismatch(shape, good), "");
  struct Case {
    std::string name;
    json value;
    std::string why;
  };
  auto with = [&](const char* key, json v) {
    json out = good;
    out[key] = std::move(v);
    return out;
  };
  json missing = good;
  missing.erase("flags");
  const std::vector<Case> cases = {
      {"a text outside the declared ones", with("kind", "square"),
       R"(.kind: expected one of the declared texts, got "square")"},
      {"a wrong type deep down", with("points", json::parse(R"([{"x":1},{"x":"2"}])")),
       R"(.points[1].x: expected number, got "2")"},
      {"an optional field of the wrong type", with("points", json::parse(R"([{"x":1,"label":3}])")),
       ".points[0].label: expected string, got 3"},
      {"a required field left out", missing, ".flags: missing"},
      {"a field nobody declared", with("colour", "red"), ".colour: not declared in Shape"},
      {"a record's value of the wrong type", with("flags", json::parse(R"({"a":1})")),
       ".flags.a: expected boolean, got 1"},
      {"not an object at all", json::array(), "value: expected Shape, got []"},
  };
  for (const auto& c : cases) EXPECT_EQ(schema::mismatch(shape, c.value), c.why) << c.name;
  EXPECT_EQ(schema::mismatch(shape, with("centre", nullptr)), "") << "nullable";
  EXPECT_EQ(schema::mismatch(shape, with("extra", nullptr)), "") << "unknown takes anything";
}

TEST(ProtocolTs, WritesTypedCallsTypesAndTopicHooks) {
  ProtocolInfo info;
  add_commands(info, List<sample::Move, sample::Clear>{});
  add_topics(info, List<sample::Current, sample::Deltas, sample::Named>{});
  const std::string ts = render_typescript(info);
  for (const char* expected : {
           "export type Point = {\n  x: number;\n  label?: string;\n};\n",
           "export type Shape = {\n  kind: 'dot' | 'ring';\n  points: Point[];\n  centre: Point | "
           "null;\n  flags: Record<string, boolean>;\n  extra: unknown;\n};\n",
           "export function shapeMove(args: Point): Promise<Shape> {\n  return call('shape_move', "
           "args);\n}\n",
           "export function shapeClear(): Promise<null> {\n  return call('shape_clear');\n}\n",
           "export function useShapeTopic(): Shape | null {\n  return useTopic<Shape | "
           "null>('shape', "
           "null);\n}\n",
           "export function onShapePointsStream(fn: (value: Point[]) => void): () => void {\n  "
           "return listen('shape.points', fn as (value: unknown) => void);\n}\n",
           "export function useNamedTopic(key: string): Point | null {",
           "  shapePoints: 'shape.points',\n",
       }) {
    EXPECT_NE(ts.find(expected), std::string::npos) << expected << "\n---\n" << ts;
  }
  EXPECT_EQ(ts.find("subscribeShapePointsStream"), std::string::npos) << "streams are not replayed";

  ProtocolInfo twice;
  add_commands(twice, List<sample::Move, sample::Move>{});
  EXPECT_THROW((void)render_typescript(twice), std::logic_error);
}

TEST_F(TopicPublisherTest, StreamsGoOutOnTheNextTurnFoldedUnderAFloodAndAreNeverReplayed) {
  TopicPublisher pub(rt, sink);
  std::vector<json> pending;
  int drains = 0;
  auto stream = pub.open_stream<sample::Deltas>([&] {
    ++drains;
    // The source's own state travels with its deltas, ahead of them.
    pub.publish<sample::Current>(json{{"kind", "dot"},
                                      {"points", json::array()},
                                      {"centre", nullptr},
                                      {"flags", json::object()},
                                      {"extra", drains}});
    if (pending.empty()) return json(nullptr);
    return json(std::exchange(pending, {}));
  });

  pending.push_back({{"x", 1}});
  stream.poke();
  EXPECT_TRUE(sink.pushes.empty());
  rt.advance(0);
  EXPECT_EQ(sink.topics(), (std::vector<std::string>{"shape", "shape.points"}))
      << "sent on the next turn, the state it published first";

  // A flood right after a push: folded into one push at the end of the gap.
  sink.pushes.clear();
  for (int i = 0; i < 3; ++i) {
    pending.push_back({{"x", 10 + i}});
    stream.poke();
    rt.advance(1);
  }
  rt.advance(TopicPublisher::kStreamGapMs);
  ASSERT_EQ(sink.of_topic("shape.points").size(), 1u);
  EXPECT_EQ(sink.of_topic("shape.points")[0].size(), 3u);
  EXPECT_EQ(drains, 2);

  // A poke with nothing new sends no delta; a reloaded page gets the state, not the deltas.
  sink.pushes.clear();
  stream.poke();
  rt.advance(TopicPublisher::kFrameMs);
  EXPECT_TRUE(sink.of_topic("shape.points").empty());
  sink.pushes.clear();
  pub.replay();
  EXPECT_EQ(sink.topics(), (std::vector<std::string>{"shape"}));

  // A closed stream is never drained again.
  stream.close();
  pending.push_back({{"x", 99}});
  stream.poke();
  rt.advance(TopicPublisher::kFrameMs);
  EXPECT_EQ(drains, 3);
}

}  // namespace
}  // namespace quorvane::bridge
