#include "markets/ladder_link.h"

#include "relay/url.h"

namespace quorvane::markets {
namespace {

void append_pair(std::string& out, std::string_view key, std::string_view value) {
  if (out.back() != '?') out += '&';
  out += key;
  out += '=';
  out += relay::encode_form_component(value);
}

}  // namespace

std::string ladder_link(const LadderLinkParts& parts) {
  std::string out = "/ladder?";
  append_pair(out, "token", parts.token);
  if (parts.popup) append_pair(out, "popup", "true");
  append_pair(out, "title", parts.title);
  if (!parts.opp.empty()) {
    append_pair(out, "opp", parts.opp);
    append_pair(out, "oppLabel", parts.opp_label);
  }
  if (!parts.cond.empty()) append_pair(out, "cond", parts.cond);
  if (!parts.ev.empty()) append_pair(out, "ev", parts.ev);
  return out;
}

std::string ladder_title(std::string_view event, std::string_view market,
                         std::string_view selection) {
  std::string out(event);
  out += " — ";
  out += market;
  out += " · ";
  out += selection;
  return out;
}

}  // namespace quorvane::markets
