// The window system as the engine's views ask for it: each operation forwarded to the
// host's WindowSystem (the Application) in the same window vocabulary, errors passed on as
// text. Main loop only.
#pragma once

#include "core/host_operations.h"
#include "foundation/window_ops.h"

namespace quorvane::host::gtk {

class EngineWindowOps final : public foundation::WindowOps {
 public:
  explicit EngineWindowOps(WindowSystem& system) : system_(system) {}

  foundation::WindowError create(const foundation::NewWindow& spec) override;
  [[nodiscard]] std::optional<std::vector<std::string>> labels() override;
  foundation::WindowError focus(const std::string& label) override;
  foundation::WindowError set_title(const std::string& label, const std::string& title) override;
  foundation::WindowError set_min_size(const std::string& label,
                                       foundation::WindowSize size) override;
  foundation::WindowError set_size(const std::string& label, foundation::WindowSize size) override;
  foundation::WindowError set_always_on_top(const std::string& label, bool on) override;
  [[nodiscard]] SizeAnswer inner_size(const std::string& label) override;
  foundation::WindowError restart() override;

 private:
  WindowSystem& system_;
};

}  // namespace quorvane::host::gtk
