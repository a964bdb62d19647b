#include "core/page_scripts.h"

namespace quorvane::host {

// Both run at document start in every page; id 0 marks calls whose answer nobody awaits.

std::string_view link_interception_script() {
  return R"js((function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var host = handlers && handlers.quorvane;
  if (!host) return;
  // On window, bubbling: it runs after the page's own handlers, so a view that opened
  // the link itself and cancelled the click is left alone.
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var node = e.target;
    var link = node && typeof node.closest === 'function' ? node.closest('a,area') : null;
    if (!link) return;
    var href = link.href;
    if (href && typeof href === 'object' && 'baseVal' in href) href = href.baseVal;
    if (!href) return;
    var target = link.target;
    if (target && typeof target === 'object' && 'baseVal' in target) target = target.baseVal;
    if (target !== '_blank' && !e.ctrlKey && !e.shiftKey) return;
    var url;
    try {
      url = new URL(href, document.baseURI);
    } catch (err) {
      return;
    }
    if (['http:', 'https:', 'mailto:', 'tel:'].indexOf(url.protocol) < 0) return;
    e.preventDefault();
    host.postMessage(JSON.stringify({ id: 0, cmd: 'open_url', args: { url: url.href } })).catch(function () {});
  });
})();
)js";
}

std::string_view csp_violation_script() {
  return R"js((function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var host = handlers && handlers.quorvane;
  if (!host) return;
  document.addEventListener('securitypolicyviolation', function (e) {
    var args = { directive: String(e.violatedDirective), blocked: String(e.blockedURI), sample: String(e.sample || '') };
    host.postMessage(JSON.stringify({ id: 0, cmd: 'csp_violation', args: args })).catch(function () {});
  });
})();
)js";
}

}  // namespace quorvane::host
