#include "app/shared_heartbeat.h"

#include "orders/heartbeat_view.h"

namespace quorvane::app {

SharedHeartbeat::SharedHeartbeat(runtime::Runtime& rt, foundation::PreferenceStore& store,
                                 vault::Vault& vault)
    : area_(store, "order-heartbeat"),
      diag_(rt),
      account_(rt, area_, diag_, false),
      wallet_(rt, vault, account_.client(), foundation::log_into(diag_)),
      heartbeat_(rt, wallet_, account_.client(), foundation::log_into(diag_)) {
  heartbeat_.set_enabled(orders::heartbeat_setting(area_));
}

}  // namespace quorvane::app
