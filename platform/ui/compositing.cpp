/*
 * Asks the X server whether the compositing-manager selection of Qt's screen has an owner;
 * platforms other than xcb answer true without a query, and xcb without a connection answers
 * false.
 */
#include "platform/ui/compositing.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// xcb allocates replies with malloc, so they are released with free, not delete.
struct TFreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using TReply = std::unique_ptr<T, TFreeReply>;

// The number of the screen Qt opened: the ".n" of the DISPLAY text, 0 without one.
int ScreenNumber(xcb_connection_t* connection) {
  int number = 0;
  if (const char* display = std::getenv("DISPLAY")) {
    const std::string text(display);
    const size_t colon = text.rfind(':');
    // Starting at the last colon skips dots in a host name: in "pc.lan:0.1" the colon is at 6, the
    // dot found at 8, and the number is 1.
    const size_t dot = text.find('.', colon == std::string::npos ? 0 : colon);
    if (dot != std::string::npos) number = std::atoi(text.c_str() + dot + 1);
  }
  const int screens = xcb_setup_roots_length(xcb_get_setup(connection));
  return number >= 0 && number < screens ? number : 0;
}

bool CompositingManagerRuns(xcb_connection_t* connection) {
  const std::string name = "_NET_WM_CM_S" + std::to_string(ScreenNumber(connection));
  // Only an atom that exists can have an owner.
  TReply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.c_str()), nullptr));
  // The null error argument makes a failed request show only as a null reply, which counts as no
  // manager.
  if (!atom || atom->atom == XCB_ATOM_NONE) return false;
  TReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      connection, xcb_get_selection_owner(connection, atom->atom), nullptr));
  return owner && owner->owner != XCB_WINDOW_NONE;
}

}  // namespace

bool WindowSystemComposites() {
  if (QGuiApplication::platformName() != "xcb") return true;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return false;
  return CompositingManagerRuns(x11->connection());
}
