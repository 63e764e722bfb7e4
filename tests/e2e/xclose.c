/* vd-xclose TITLE: asks every top-level window titled TITLE to close, as a
 * window manager does when its close button is pressed (a WM_DELETE_WINDOW
 * client message). Exits 1 when no such window exists. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <string.h>

static int close_matching(Display* d, Window w, const char* title, Atom protocols, Atom del) {
    int found = 0;
    char* name = NULL;
    if (XFetchName(d, w, &name) && name) {
        if (strcmp(name, title) == 0) {
            XEvent ev;
            memset(&ev, 0, sizeof ev);
            ev.xclient.type = ClientMessage;
            ev.xclient.window = w;
            ev.xclient.message_type = protocols;
            ev.xclient.format = 32;
            ev.xclient.data.l[0] = (long)del;
            ev.xclient.data.l[1] = CurrentTime;
            XSendEvent(d, w, False, NoEventMask, &ev);
            found = 1;
        }
        XFree(name);
    }
    Window root, parent, *children = NULL;
    unsigned n = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n; i++) found |= close_matching(d, children[i], title, protocols, del);
        if (children) XFree(children);
    }
    return found;
}

/* A window can vanish while the tree is walked (a popup of another program
 * closing); Xlib's default handler would end this program for it. Such a
 * window is simply not one to close. */
static int ignore_error(Display* d, XErrorEvent* e) {
    (void)d;
    (void)e;
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: vd-xclose TITLE\n");
        return 2;
    }
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "vd-xclose: cannot open display\n");
        return 2;
    }
    XSetErrorHandler(ignore_error);
    Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
    int found = close_matching(d, DefaultRootWindow(d), argv[1], protocols, del);
    XCloseDisplay(d);
    return found ? 0 : 1;
}
