#include "foundation/view_foundation.h"

#include <utility>

#include "foundation/foundation_protocol.h"
#include "foundation/preference_keys.h"

namespace quorvane::foundation {

namespace {

using bridge::CallContext;
using bridge::CallResult;
using bridge::json;
using bridge::ReplyFn;

const std::string* string_arg(const json& args, const char* name) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(name);
  return it != args.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

json stored(const Preferences& prefs, std::string_view key) {
  const std::string* v = prefs.raw().peek(key);
  return v != nullptr ? json(*v) : json(nullptr);
}

// Data from a page arrives with its fields sorted by name; the log keeps that order.
DiagData to_diag(const json& value) { return DiagData(value); }

}  // namespace

ViewFoundation::ViewFoundation(std::shared_ptr<PreferenceStore> store, runtime::Runtime& rt,
                               std::string label, bridge::CommandTable& commands,
                               bridge::TopicPublisher& publisher)
    : store_(std::move(store)),
      prefs_(*store_, std::move(label), rt),
      language_(prefs_),
      theme_(prefs_.raw()),
      diag_(rt),
      publisher_(publisher) {
  language_sub_ = language_.preference().use([this](const json&) { publish_language(); });
  watch_sub_ = prefs_.listen([this](const PrefChange& change) {
    if (change.key) {
      if (watched_.contains(*change.key)) publish_pref(*change.key);
    } else {
      for (const std::string& key : watched_) publish_pref(key);
    }
  });
  add_commands(commands);
}

void ViewFoundation::start() {
  // Every page load is a new view: each one purges before its first render.
  prefs_.cache_purge(prefs_.now());
  publish_language();
  publish_theme();
}

void ViewFoundation::focus() { prefs_.focus(); }

void ViewFoundation::publish_language() {
  std::string lang(language_.current());
  publisher_.publish<protocol::topic::Lang>(
      {{"lang", lang}, {"locale", std::string(locale_tag(lang))}});
}

void ViewFoundation::publish_theme() {
  publisher_.publish<protocol::topic::Theme>({{"mode", std::string(to_text(theme_.mode()))}});
}

void ViewFoundation::publish_pref(const std::string& key) {
  publisher_.publish<protocol::topic::Pref>(key, stored(prefs_, key));
}

void ViewFoundation::add_commands(bridge::CommandTable& commands) {
  using bridge::Access;

  commands.add<protocol::cmd::PrefsGet>(
      Access::View, [this](const CallContext&, const json& args, ReplyFn reply) {
        const std::string* key = string_arg(args, "key");
        if (key == nullptr) return reply(CallResult::failure("prefs_get: key must be a text"));
        reply(CallResult::success(stored(prefs_, *key)));
      });

  commands.add<protocol::cmd::PrefsSet>(
      Access::View, [this](const CallContext&, const json& args, ReplyFn reply) {
        const std::string* key = string_arg(args, "key");
        const std::string* value = string_arg(args, "value");
        if (key == nullptr || value == nullptr) {
          return reply(CallResult::failure("prefs_set: key and value must be texts"));
        }
        if (!keys::find(*key)) return reply(CallResult::failure("prefs_set: unknown key " + *key));
        bool ok = prefs_.quota_aware_write(*key, *value);
        // A window does not hear its own raw writes; its watchers still need the new text.
        if (watched_.contains(*key)) publish_pref(*key);
        reply(CallResult::success(ok));
      });

  commands.add<protocol::cmd::PrefsRemove>(
      Access::View, [this](const CallContext&, const json& args, ReplyFn reply) {
        const std::string* key = string_arg(args, "key");
        if (key == nullptr) return reply(CallResult::failure("prefs_remove: key must be a text"));
        if (!keys::find(*key))
          return reply(CallResult::failure("prefs_remove: unknown key " + *key));
        bool ok = prefs_.raw().remove(*key);
        if (watched_.contains(*key)) publish_pref(*key);
        reply(CallResult::success(ok));
      });

  commands.add<protocol::cmd::PrefsWatch>(
      Access::View, [this](const CallContext&, const json& args, ReplyFn reply) {
        const std::string* key = string_arg(args, "key");
        if (key == nullptr) return reply(CallResult::failure("prefs_watch: key must be a text"));
        watched_.insert(*key);
        publish_pref(*key);
        reply(CallResult::success(stored(prefs_, *key)));
      });

  commands.add<protocol::cmd::PrefsUsage>(
      Access::View, [this](const CallContext&, const json&, ReplyFn reply) {
        auto kb = prefs_.usage_kb();
        reply(CallResult::success(kb ? json(*kb) : json(nullptr)));
      });

  commands.add<protocol::cmd::WindowFocused>(
      Access::View, [this](const CallContext&, const json&, ReplyFn reply) {
        focus();
        reply(CallResult::success());
      });

  commands.add<protocol::cmd::LangSet>(
      Access::View, [this](const CallContext&, const json& args, ReplyFn reply) {
        const std::string* lang = string_arg(args, "lang");
        if (lang == nullptr) return reply(CallResult::failure("lang_set: lang must be a text"));
        reply(CallResult::success(language_.set(*lang)));
      });

  commands.add<protocol::cmd::ThemeSet>(
      Access::View, [this](const CallContext&, const json& args, ReplyFn reply) {
        const std::string* text = string_arg(args, "mode");
        auto mode = text != nullptr ? parse_theme(*text) : std::nullopt;
        if (!mode) return reply(CallResult::failure("theme_set: mode must be classic or elegant"));
        theme_.change_mode(*mode);
        publish_theme();
        reply(CallResult::success());
      });

  commands.add<protocol::cmd::DiagLog>(
      Access::View, [this](const CallContext&, const json& args, ReplyFn reply) {
        const std::string* tag = string_arg(args, "tag");
        if (tag == nullptr) return reply(CallResult::failure("diag_log: tag must be a text"));
        auto data = args.find("data");
        if (data != args.end()) {
          diag_.log(*tag, to_diag(*data));
        } else {
          diag_.log(*tag);
        }
        reply(CallResult::success());
      });

  commands.add<protocol::cmd::DiagLabel>(
      Access::View, [this](const CallContext&, const json& args, ReplyFn reply) {
        const std::string* text = string_arg(args, "text");
        diag_.set_label(text != nullptr ? *text : std::string());
        reply(CallResult::success());
      });

  commands.add<protocol::cmd::DiagText>(
      Access::View, [this](const CallContext&, const json& args, ReplyFn reply) {
        auto snap = args.is_object() ? args.find("snapshot") : args.end();
        if (snap != args.end() && !snap->is_null()) {
          DiagData snapshot = to_diag(*snap);
          return reply(CallResult::success(diag_.text(&snapshot)));
        }
        reply(CallResult::success(diag_.text()));
      });

  commands.add<protocol::cmd::DiagCopy>(
      Access::View, [this](const CallContext&, const json& args, ReplyFn reply) {
        auto snap = args.is_object() ? args.find("snapshot") : args.end();
        std::optional<DiagData> snapshot;
        if (snap != args.end() && !snap->is_null()) snapshot = to_diag(*snap);
        copy_diagnostics(snapshot ? &*snapshot : nullptr,
                         [reply = std::move(reply)](protocol::DiagCopyResult result) {
                           reply(CallResult::success(json(result)));
                         });
      });
}

void ViewFoundation::copy_diagnostics(const DiagData* snapshot,
                                      std::function<void(protocol::DiagCopyResult)> done) {
  std::string text = diag_.text(snapshot);
  if (!clipboard_) return done({false, std::move(text)});
  std::string fallback = text;
  clipboard_(std::move(text), [done = std::move(done), fallback = std::move(fallback)](bool ok) {
    if (ok) return done({true, std::nullopt});
    done({false, fallback});
  });
}

}  // namespace quorvane::foundation
