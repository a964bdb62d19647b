#include "foundation/terms.h"

#include <algorithm>
#include <cmath>

#include "foundation/foundation_protocol.h"

namespace quorvane::foundation {

namespace {

using bridge::CallContext;
using bridge::CallResult;
using bridge::ReplyFn;

// Cuts after `max` code points, so a multi-byte character is never split (the store and
// the bridge only carry valid UTF-8).
std::string cut_code_points(const std::string& text, std::size_t max) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) != 0x80) {
      if (count == max) return text.substr(0, i);
      ++count;
    }
  }
  return text;
}

const json* field(const json* parsed, const char* name) {
  if (parsed == nullptr || !parsed->is_object()) return nullptr;
  auto it = parsed->find(name);
  return it != parsed->end() ? &*it : nullptr;
}

}  // namespace

json normalise_terms(const json* parsed) {
  json out = {{"version", ""}, {"acceptedAt", 0}};
  if (const json* v = field(parsed, "version"); v != nullptr && v->is_string()) {
    out["version"] = cut_code_points(v->get<std::string>(), kTermsVersionMax);
  }
  if (const json* at = field(parsed, "acceptedAt"); at != nullptr && at->is_number()) {
    const double ms = at->get<double>();
    if (std::isfinite(ms) && ms > 0) out["acceptedAt"] = *at;
  }
  return out;
}

PrefSpec<json> terms_spec() { return json_spec(keys::terms, normalise_terms); }

json normalise_terms_lang(const json* parsed) {
  std::string lang(kTermsLanguages[0]);
  if (const json* v = field(parsed, "lang"); v != nullptr && v->is_string()) {
    const auto& text = v->get_ref<const std::string&>();
    if (std::find(kTermsLanguages.begin(), kTermsLanguages.end(), text) != kTermsLanguages.end()) {
      lang = text;
    }
  }
  return {{"lang", lang}};
}

PrefSpec<json> terms_lang_spec() { return json_spec(keys::terms_lang, normalise_terms_lang); }

bool terms_accepted(const json& record) {
  const json r = normalise_terms(&record);
  return r["version"] == kTermsVersion && r["acceptedAt"].get<double>() > 0;
}

Terms::Terms(Preferences& prefs, bridge::CommandTable& commands, bridge::TopicPublisher& publisher)
    : prefs_(prefs),
      publisher_(publisher),
      record_(prefs, terms_spec()),
      lang_(prefs, terms_lang_spec()) {
  // Other windows accept, withdraw and switch the language too; every window follows.
  record_sub_ = record_.use([this](const json&) { publish(); });
  lang_sub_ = lang_.use([this](const json&) { publish(); });
  add_commands(commands);
}

bool Terms::accepted() { return terms_accepted(record_.read()); }

void Terms::accept() { record_.save({{"version", kTermsVersion}, {"acceptedAt", prefs_.now()}}); }

void Terms::withdraw() { record_.reset(); }

std::string Terms::lang() { return lang_.read()["lang"].get<std::string>(); }

void Terms::set_lang(std::string_view lang) { lang_.update({{"lang", lang}}); }

json Terms::state() {
  const json& record = record_.read();
  return {{"version", record["version"]},
          {"acceptedAt", record["acceptedAt"]},
          {"accepted", terms_accepted(record)},
          {"lang", lang()}};
}

void Terms::publish() { publisher_.publish<protocol::topic::Terms>(state()); }

void Terms::add_commands(bridge::CommandTable& commands) {
  using bridge::Access;
  commands.add<protocol::cmd::TermsAccepted>(
      Access::View, [this](const CallContext&, const json&, ReplyFn reply) {
        reply(CallResult::success(accepted()));
      });
  commands.add<protocol::cmd::TermsAccept>(Access::View,
                                           [this](const CallContext&, const json&, ReplyFn reply) {
                                             accept();
                                             reply(CallResult::success(state()));
                                           });
  commands.add<protocol::cmd::TermsWithdraw>(
      Access::View, [this](const CallContext&, const json&, ReplyFn reply) {
        withdraw();
        reply(CallResult::success(state()));
      });
  commands.add<protocol::cmd::TermsLangSet>(
      Access::View, [this](const CallContext&, const json& args, ReplyFn reply) {
        const json* lang = field(&args, "lang");
        if (lang == nullptr || !lang->is_string()) {
          return reply(CallResult::failure("terms_lang_set: lang must be a text"));
        }
        set_lang(lang->get_ref<const std::string&>());
        reply(CallResult::success(state()));
      });
}

}  // namespace quorvane::foundation
