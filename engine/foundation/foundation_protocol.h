// The commands and topics of a window's foundation: the view itself, preferences,
// language, theme, diagnostics and the terms of use.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bridge/protocol.h"

namespace quorvane::foundation::protocol {

using bridge::json;
using bridge::Nothing;
using bridge::Nullable;
using bridge::OneOf;

/// A dictionary text with its holes filled (a hole may be a phrase of its own), or a
/// text as it came when `key` is empty.
struct Phrase {
  std::string key;
  std::vector<json> args;
  std::string text;
};
QV_SCHEMA(Phrase, key, args, text)

using StartRoute = OneOf<"/markets", "/settings">;

/// A notice of the engine, shown once per `seq`; the description's phrases are shown
/// joined with " · ".
struct EngineToast {
  double seq = 0;
  Phrase title;
  std::vector<Phrase> description;
  bool destructive = false;
};
QV_SCHEMA(EngineToast, seq, title, description, destructive)

struct ViewInfo {
  std::string label;
  std::string url;
};
QV_SCHEMA(ViewInfo, label, url)

/// The address the page is on (path and query); the engine builds that route's parts.
struct ViewAddress {
  std::optional<std::string> url;
};
QV_SCHEMA(ViewAddress, url)

struct PrefKeyArgs {
  std::string key;
};
QV_SCHEMA(PrefKeyArgs, key)

struct PrefSetArgs {
  std::string key;
  std::string value;
};
QV_SCHEMA(PrefSetArgs, key, value)

struct LangArgs {
  std::string lang;
};
QV_SCHEMA(LangArgs, lang)

struct LangState {
  std::string lang;
  std::string locale;
};
QV_SCHEMA(LangState, lang, locale)

using ThemeMode = OneOf<"classic", "elegant">;
struct ThemeArgs {
  ThemeMode mode;
};
QV_SCHEMA(ThemeArgs, mode)
struct ThemeState {
  ThemeMode mode;
};
QV_SCHEMA(ThemeState, mode)

struct DiagLogArgs {
  std::string tag;
  std::optional<json> data;
};
QV_SCHEMA(DiagLogArgs, tag, data)

struct DiagLabelArgs {
  std::optional<std::string> text;
};
QV_SCHEMA(DiagLabelArgs, text)

struct DiagSnapshotArgs {
  std::optional<json> snapshot;
};
QV_SCHEMA(DiagSnapshotArgs, snapshot)

struct DiagCopyResult {
  bool copied = false;
  std::optional<std::string> text;  ///< when the text could not be copied
};
QV_SCHEMA(DiagCopyResult, copied, text)

/// Whether the program runs a practice session (against the simulator, with a practice
/// wallet); every window says so while it does.
struct PracticeInfo {
  bool on = false;
};
QV_SCHEMA(PracticeInfo, on)

struct TermsState {
  std::string version;
  double acceptedAt = 0;
  bool accepted = false;
  std::string lang;
};
QV_SCHEMA(TermsState, version, acceptedAt, accepted, lang)

namespace cmd {
QV_COMMAND(AppVersion, "app_version", Nothing, std::string);
QV_COMMAND(WindowLabel, "window_label", Nothing, std::string);
QV_COMMAND(ViewReady, "view_ready", ViewAddress, Nothing);
QV_COMMAND(ViewRoute, "view_route", ViewAddress, Nothing);
/// Where the main window starts: the markets once a key is armed, credentials are held and
/// the terms are accepted; otherwise the settings.
QV_COMMAND(ViewStart, "view_start", Nothing, StartRoute);
QV_COMMAND(PrefsGet, "prefs_get", PrefKeyArgs, json);
QV_COMMAND(PrefsSet, "prefs_set", PrefSetArgs, bool);
QV_COMMAND(PrefsRemove, "prefs_remove", PrefKeyArgs, bool);
QV_COMMAND(PrefsWatch, "prefs_watch", PrefKeyArgs, json);
QV_COMMAND(PrefsUsage, "prefs_usage", Nothing, Nullable<double>);
QV_COMMAND(WindowFocused, "window_focused", Nothing, Nothing);
QV_COMMAND(LangSet, "lang_set", LangArgs, bool);
QV_COMMAND(ThemeSet, "theme_set", ThemeArgs, Nothing);
QV_COMMAND(DiagLog, "diag_log", DiagLogArgs, Nothing);
QV_COMMAND(DiagLabel, "diag_label", DiagLabelArgs, Nothing);
QV_COMMAND(DiagText, "diag_text", DiagSnapshotArgs, std::string);
QV_COMMAND(DiagCopy, "diag_copy", DiagSnapshotArgs, DiagCopyResult);
QV_COMMAND(TermsAccepted, "terms_accepted", Nothing, bool);
QV_COMMAND(TermsAccept, "terms_accept", Nothing, TermsState);
QV_COMMAND(TermsWithdraw, "terms_withdraw", Nothing, TermsState);
QV_COMMAND(TermsLangSet, "terms_lang_set", LangArgs, TermsState);
}  // namespace cmd

namespace topic {
QV_TOPIC(View, "view", ViewInfo, State);
QV_TOPIC(Lang, "lang", LangState, State);
QV_TOPIC(Theme, "theme", ThemeState, State);
/// A watched preference's stored value (the key follows the prefix).
QV_TOPIC_FAMILY(Pref, "pref:", json);
QV_TOPIC(Terms, "terms", TermsState, State);
QV_TOPIC(Practice, "practice", PracticeInfo, State);
}  // namespace topic

using Commands =
    bridge::List<cmd::AppVersion, cmd::WindowLabel, cmd::ViewReady, cmd::ViewRoute, cmd::ViewStart,
                 cmd::PrefsGet, cmd::PrefsSet, cmd::PrefsRemove, cmd::PrefsWatch, cmd::PrefsUsage,
                 cmd::WindowFocused, cmd::LangSet, cmd::ThemeSet, cmd::DiagLog, cmd::DiagLabel,
                 cmd::DiagText, cmd::DiagCopy, cmd::TermsAccepted, cmd::TermsAccept,
                 cmd::TermsWithdraw, cmd::TermsLangSet>;
using Topics = bridge::List<topic::View, topic::Lang, topic::Theme, topic::Pref, topic::Terms,
                            topic::Practice>;

}  // namespace quorvane::foundation::protocol
