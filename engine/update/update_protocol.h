// The commands and topic of the update button and its dialog in the markets list's title
// bar.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bridge/protocol.h"
#include "foundation/foundation_protocol.h"

namespace quorvane::update::protocol {

using bridge::Nothing;
using bridge::Nullable;
using bridge::OneOf;
using foundation::protocol::Phrase;

/// A newer release as the window shows it.
struct UpdateOffer {
  std::string version;
  std::string notes;  ///< trimmed; "" when none
  std::string date;   ///< the publication time as the manifest gives it
};
QV_SCHEMA(UpdateOffer, version, notes, date)

using UpdatePhase = OneOf<"disponivel", "baixando", "pronto", "instalando", "erro">;

/// The button (shown while `offer` is set) and the dialog.
struct UpdateState {
  Nullable<UpdateOffer> offer;
  bool open = false;  ///< the dialog is shown
  UpdatePhase phase{"disponivel"};
  double downloaded = 0;      ///< bytes
  double total = 0;           ///< bytes; 0 while unknown
  double fill = 0;            ///< the progress bar, 0..1 (full when the total is unknown)
  Nullable<Phrase> progress;  ///< "Baixando… {baixado} de {total} MB" or without a total
  /// `pronto` with open orders or ladder windows: the warning's first line, then its
  /// second line's phrases written one after the other.
  std::vector<Phrase> warning;
  bool destructive = false;  ///< "Reiniciar agora" closes windows or leaves orders open
  Nullable<Phrase> error;    ///< `erro`: the failure's text
  /// Not running from an AppImage: the dialog says how to update through the package
  /// manager instead of offering the download.
  bool packageManager = false;
};
QV_SCHEMA(UpdateState, offer, open, phase, downloaded, total, fill, progress, warning, destructive,
          error, packageManager)

struct UpdateCheckArgs {
  std::optional<bool> force;
};
QV_SCHEMA(UpdateCheckArgs, force)

namespace cmd {
/// Checks now (within the six-hour rule unless forced); the offer or null.
QV_COMMAND(UpdateCheck, "update_check", UpdateCheckArgs, Nullable<UpdateOffer>);
QV_COMMAND(UpdateOpen, "update_open", Nothing, Nothing);
/// Ignored while downloading or installing.
QV_COMMAND(UpdateClose, "update_close", Nothing, Nothing);
/// Starts the download ("Baixar atualização", "Tentar de novo"); the topic follows it.
QV_COMMAND(UpdateDownload, "update_download", Nothing, Nothing);
/// Installs the downloaded package and restarts ("Reiniciar agora").
QV_COMMAND(UpdateInstall, "update_install", Nothing, Nothing);
}  // namespace cmd

namespace topic {
QV_TOPIC(Update, "update", UpdateState, State);
}  // namespace topic

using Commands = bridge::List<cmd::UpdateCheck, cmd::UpdateOpen, cmd::UpdateClose,
                              cmd::UpdateDownload, cmd::UpdateInstall>;
using Topics = bridge::List<topic::Update>;

}  // namespace quorvane::update::protocol
