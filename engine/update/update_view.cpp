#include "update/update_view.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace quorvane::update {

namespace {

using protocol::Phrase;

Phrase key_phrase(std::string key, std::vector<nlohmann::json> args = {}) {
  return Phrase{std::move(key), std::move(args), {}};
}
Phrase literal(std::string text) { return Phrase{{}, {}, std::move(text)}; }

std::string trimmed(const std::string& text) {
  const auto blank = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  auto begin = std::find_if_not(text.begin(), text.end(), blank);
  auto end = std::find_if_not(text.rbegin(), std::make_reverse_iterator(begin), blank).base();
  return std::string(begin, end);
}

protocol::UpdateOffer offer_of(const PendingUpdate& pending) {
  return {pending.version(), trimmed(pending.body()), pending.date()};
}

// Written as the spec'd warning ends, in Portuguese in both languages.
constexpr const char* kOrdersStay = ". As ordens permanecem na corretora.";

}  // namespace

std::string megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", bytes / 1048576.0);
  return text;
}

UpdateView::UpdateView(UpdateViewDeps deps) : deps_(std::move(deps)) {
  state_.packageManager = deps_.updater != nullptr && !deps_.updater->installs_in_place();
  auto& commands = deps_.commands;
  commands.add<protocol::cmd::UpdateCheck>(
      bridge::Access::View,
      [this](const bridge::CallContext&, const protocol::UpdateCheckArgs& args,
             bridge::Reply<bridge::Nullable<protocol::UpdateOffer>> reply) {
        checks_.spawn(
            [](UpdateView* self, bool force,
               bridge::Reply<bridge::Nullable<protocol::UpdateOffer>> out) -> runtime::Task<void> {
              auto offer = co_await self->check(force);
              bridge::Nullable<protocol::UpdateOffer> answer;
              if (offer) answer.emplace(std::move(*offer));
              out(answer);
            }(this, args.force.value_or(false), std::move(reply)));
      });
  commands.add<protocol::cmd::UpdateOpen>(
      bridge::Access::View,
      [this](const bridge::CallContext&, const nlohmann::json&, bridge::ReplyFn reply) {
        if (state_.offer) {
          state_.open = true;
          publish();
        }
        reply(bridge::CallResult::success());
      });
  commands.add<protocol::cmd::UpdateClose>(
      bridge::Access::View,
      [this](const bridge::CallContext&, const nlohmann::json&, bridge::ReplyFn reply) {
        if (!busy()) {
          state_.open = false;
          publish();
        }
        reply(bridge::CallResult::success());
      });
  commands.add<protocol::cmd::UpdateDownload>(
      bridge::Access::View,
      [this](const bridge::CallContext&, const nlohmann::json&, bridge::ReplyFn reply) {
        if (!busy()) downloads_.spawn(download_flow());
        reply(bridge::CallResult::success());
      });
  commands.add<protocol::cmd::UpdateInstall>(
      bridge::Access::View,
      [this](const bridge::CallContext&, const nlohmann::json&, bridge::ReplyFn reply) {
        if (!busy()) install();
        reply(bridge::CallResult::success());
      });
}

UpdateView::~UpdateView() = default;

bool UpdateView::busy() const {
  return state_.phase.value == "baixando" || state_.phase.value == "instalando";
}

void UpdateView::mount(std::function<int()> open_orders) {
  open_orders_ = std::move(open_orders);
  mounted_ = true;
  recheck_ = deps_.rt.set_interval(kRecheckMs, [this] { checks_.spawn(check_and_show()); });
  checks_.spawn(check_and_show());
}

void UpdateView::unmount() {
  mounted_ = false;
  recheck_.cancel();
  checks_.cancel_all();
  open_orders_ = nullptr;
  // A button shown later starts from its offer and phase again; a download under way goes on.
  if (!busy()) {
    state_.open = false;
    state_.offer.reset();
    state_.phase.value = "disponivel";
    state_.error.reset();
    state_.warning.clear();
    publish();
  }
}

void UpdateView::reload() {
  checks_.cancel_all();
  downloads_.cancel_all();
  recheck_.cancel();
  if (pending_) pending_->close();
  pending_.reset();
  last_check_.reset();
  download_started_ = false;
  auto_opened_ = false;
  mounted_ = false;
  const bool package_manager = state_.packageManager;
  state_ = {};
  state_.packageManager = package_manager;
  publish();
}

runtime::Task<std::optional<protocol::UpdateOffer>> UpdateView::check(bool force) {
  if (deps_.updater == nullptr) co_return std::nullopt;
  const runtime::Millis now = deps_.rt.now_ms();
  const bool recent = last_check_ && now - *last_check_ < kRecheckMs;
  if (download_started_ || (!force && recent)) {
    if (pending_) co_return offer_of(*pending_);
    co_return std::nullopt;
  }
  auto result = co_await deps_.updater->check();
  if (!result) {
    if (deps_.console) deps_.console(std::string(kCheckFailed) + " " + result.error());
    co_return std::nullopt;
  }
  // A download that started while this check was out keeps its update.
  if (download_started_) co_return pending_ ? std::optional(offer_of(*pending_)) : std::nullopt;
  last_check_ = deps_.rt.now_ms();
  if (pending_) pending_->close();
  pending_ = std::move(*result);
  if (pending_) co_return offer_of(*pending_);
  co_return std::nullopt;
}

runtime::Task<void> UpdateView::check_and_show() {
  auto offer = co_await check(false);
  if (!offer || !mounted_) co_return;
  state_.offer = std::move(*offer);
  if (!auto_opened_) {
    auto_opened_ = true;
    state_.open = true;
  }
  publish();
}

runtime::Task<void> UpdateView::download_flow() {
  state_.error.reset();
  state_.warning.clear();
  state_.phase.value = "baixando";
  state_.downloaded = 0;
  state_.total = 0;
  publish();
  if (deps_.updater == nullptr || !pending_) {
    fail(key_phrase("assinatura.semAtualizacaoPendente"));
    co_return;
  }
  download_started_ = true;
  // Held here too: a reload may let go of the window's handle while the package comes.
  std::shared_ptr<PendingUpdate> pending = pending_;
  auto result = co_await deps_.updater->download(*pending, [this](const DownloadEvent& event) {
    switch (event.kind) {
      case DownloadEvent::Kind::Started:
        state_.total = static_cast<double>(event.content_length.value_or(0));
        state_.downloaded = 0;
        break;
      case DownloadEvent::Kind::Progress:
        state_.downloaded += static_cast<double>(event.chunk_length);
        break;
      case DownloadEvent::Kind::Finished:
        if (state_.total == 0) state_.total = state_.downloaded;
        break;
    }
    publish();
  });
  if (!result) {
    fail(literal(result.error()));
    co_return;
  }
  ladders_at_ready_ = deps_.ladder_windows ? deps_.ladder_windows() : 0;
  state_.phase.value = "pronto";
  publish();
}

void UpdateView::install() {
  state_.error.reset();
  state_.phase.value = "instalando";
  publish();
  if (deps_.updater == nullptr || !pending_) {
    fail(key_phrase("assinatura.semAtualizacaoPendente"));
    return;
  }
  // The page sees "Instalando…" before the file is written.
  deps_.publisher.flush();
  auto installed = deps_.updater->install(*pending_);
  if (!installed) {
    fail(literal(installed.error()));
    return;
  }
  const auto error = deps_.restart ? deps_.restart() : std::optional<std::string>("no restart");
  if (error) fail(literal(*error));
}

void UpdateView::fail(Phrase error) {
  state_.phase.value = "erro";
  state_.error = std::move(error);
  publish();
}

void UpdateView::publish() {
  auto& s = state_;
  const bool downloading = s.phase.value == "baixando";
  s.progress.reset();
  s.fill = 0;
  if (downloading) {
    if (s.total > 0) {
      s.fill = std::min(1.0, s.downloaded / s.total);
      s.progress =
          key_phrase("atualizacao.baixando", {megabytes(s.downloaded), megabytes(s.total)});
    } else {
      s.fill = 1;
      s.progress = key_phrase("atualizacao.baixandoSemTotal", {megabytes(s.downloaded)});
    }
  }
  s.warning.clear();
  s.destructive = false;
  if (s.phase.value == "pronto") {
    const int orders = open_orders_ ? open_orders_() : 0;
    const int ladders = ladders_at_ready_;
    if (orders > 0 || ladders > 0) {
      s.destructive = true;
      s.warning.push_back(key_phrase("atualizacao.reiniciarFecha"));
      if (orders > 0) s.warning.push_back(key_phrase("atualizacao.ordensAbertas", {orders}));
      if (orders > 0 && ladders > 0) s.warning.push_back(key_phrase("atualizacao.e"));
      if (ladders > 0) s.warning.push_back(key_phrase("atualizacao.laddersAbertas", {ladders}));
      s.warning.push_back(literal(kOrdersStay));
    }
  }
  deps_.publisher.publish<protocol::topic::Update>(nlohmann::json(s));
}

}  // namespace quorvane::update
