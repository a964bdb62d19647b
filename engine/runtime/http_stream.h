// HTTP whose answer's body is handed over piece by piece as it arrives, for progress on
// large downloads. A Runtime that can do it offers this beside its plain http().
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "runtime/runtime.h"

namespace quorvane::runtime {

struct HttpStreamHooks {
  /// The status and headers (no body), once they arrived.
  std::function<void(const HttpResponse& head)> on_head;
  /// Each piece of the body, in order, after the head.
  std::function<void(std::string_view piece)> on_piece;
};

class HttpStreamer {
 public:
  virtual ~HttpStreamer() = default;
  /// As Runtime::http (the callback gets the whole answer, once, from the loop), with the
  /// hooks called on the way; a hook may destroy the handle, and nothing follows then.
  [[nodiscard]] virtual std::unique_ptr<HttpCall> http_stream(HttpRequest request,
                                                              HttpStreamHooks hooks,
                                                              HttpCallback callback) = 0;
};

}  // namespace quorvane::runtime
