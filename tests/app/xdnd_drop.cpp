// xdnd-drop X Y FILE...: drops files on the window under root point (X, Y)
// the way a file manager does, through the XDND protocol with the file list
// offered as text/uri-list. xdotool cannot drag files, so the window tests
// use this to reach the application's drop handling for real.
// Exit status 0 once the target reports the drop finished, 1 on any failure.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr long kXdndVersion = 5;
constexpr auto kStepTimeout = std::chrono::seconds(20);

struct Atoms {
  Atom aware, enter, position, status, drop, finished, selection, action_copy, uri_list;
  explicit Atoms(Display* d)
      : aware(XInternAtom(d, "XdndAware", False)),
        enter(XInternAtom(d, "XdndEnter", False)),
        position(XInternAtom(d, "XdndPosition", False)),
        status(XInternAtom(d, "XdndStatus", False)),
        drop(XInternAtom(d, "XdndDrop", False)),
        finished(XInternAtom(d, "XdndFinished", False)),
        selection(XInternAtom(d, "XdndSelection", False)),
        action_copy(XInternAtom(d, "XdndActionCopy", False)),
        uri_list(XInternAtom(d, "text/uri-list", False)) {}
};

// "file://" URIs with every byte outside the unreserved set and '/' escaped.
std::string uri_list(const std::vector<std::string>& paths) {
  std::string out;
  for (const auto& path : paths) {
    out += "file://";
    for (unsigned char c : path) {
      if (std::isalnum(c) || std::strchr("/-._~", c)) {
        out += static_cast<char>(c);
      } else {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%%%02X", c);
        out += buf;
      }
    }
    out += "\r\n";
  }
  return out;
}

// The XDND version a window announces, or 0 when it takes no drops.
long aware_version(Display* d, const Atoms& a, Window w) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long version = 0;
  if (XGetWindowProperty(d, w, a.aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
      type == XA_ATOM && format == 32 && count == 1)
    version = static_cast<long>(*reinterpret_cast<Atom*>(data));
  if (data) XFree(data);
  return version;
}

// The innermost window under the root point that announces XDND.
Window drop_target(Display* d, const Atoms& a, int x, int y, long& version) {
  Window current = DefaultRootWindow(d);
  for (;;) {
    if (current != DefaultRootWindow(d) && (version = aware_version(d, a, current)) > 0) return current;
    int cx = 0, cy = 0;
    Window child = None;
    if (!XTranslateCoordinates(d, DefaultRootWindow(d), current, x, y, &cx, &cy, &child) || child == None)
      return None;
    current = child;
  }
}

void send(Display* d, Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.display = d;
  e.xclient.window = target;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = l0;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(d, target, False, NoEventMask, &e);
  XFlush(d);
}

// Waits for the next event; false after the step's time ran out.
bool next_event(Display* d, XEvent& e, std::chrono::steady_clock::time_point end) {
  while (!XPending(d)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left.count()));
  }
  XNextEvent(d, &e);
  return true;
}

// Hands the file list to a requestor of the drag's selection.
void answer_request(Display* d, const XSelectionRequestEvent& req, const Atoms& a, const std::string& data) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = d;
  reply.xselection.requestor = req.requestor;
  reply.xselection.selection = req.selection;
  reply.xselection.target = req.target;
  reply.xselection.time = req.time;
  reply.xselection.property = None;
  if (req.target == a.uri_list && req.property != None) {
    XChangeProperty(d, req.requestor, req.property, a.uri_list, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    reply.xselection.property = req.property;
  }
  XSendEvent(d, req.requestor, False, NoEventMask, &reply);
  XFlush(d);
}

int fail(const char* what) {
  std::fprintf(stderr, "xdnd-drop: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return fail("usage: xdnd-drop X Y FILE...");
  const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
  const std::string data = uri_list(std::vector<std::string>(argv + 3, argv + argc));

  Display* d = XOpenDisplay(nullptr);
  if (!d) return fail("cannot open the display");
  const Atoms a(d);
  const Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
  XSetSelectionOwner(d, a.selection, source, CurrentTime);

  long version = 0;
  const Window target = drop_target(d, a, x, y, version);
  if (target == None) return fail("no window taking drops under the point");
  version = version < kXdndVersion ? version : kXdndVersion;

  send(d, target, a.enter, static_cast<long>(source), version << 24, static_cast<long>(a.uri_list), None, None);
  send(d, target, a.position, static_cast<long>(source), 0, (long(x) << 16) | long(y), CurrentTime,
       static_cast<long>(a.action_copy));

  enum class Step { WaitStatus, WaitFinished } step = Step::WaitStatus;
  auto end = std::chrono::steady_clock::now() + kStepTimeout;
  for (XEvent e; next_event(d, e, end);) {
    if (e.type == SelectionRequest) {
      answer_request(d, e.xselectionrequest, a, data);
    } else if (e.type == ClientMessage && e.xclient.message_type == a.status && step == Step::WaitStatus) {
      if (!(e.xclient.data.l[1] & 1)) return fail("the window refused the drop");
      send(d, target, a.drop, static_cast<long>(source), 0, CurrentTime, 0, 0);
      step = Step::WaitFinished;
      end = std::chrono::steady_clock::now() + kStepTimeout;
    } else if (e.type == ClientMessage && e.xclient.message_type == a.finished) {
      XCloseDisplay(d);
      return 0;
    }
  }
  return fail(step == Step::WaitStatus ? "no status from the window" : "the drop did not finish");
}
