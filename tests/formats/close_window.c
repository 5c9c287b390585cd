/* Waits for a top-level window by title and optionally asks it to close, as a window
 * manager's close button does (WM_DELETE_WINDOW).
 *
 *   wimbfx_close_window atoms                 interns the window manager's atoms, as a window
 *                                             manager would; run it before the app starts
 *   wimbfx_close_window wait TITLE SECONDS    exit 0 once the window exists
 *   wimbfx_close_window close TITLE           exit 0 if the request was sent
 *   wimbfx_close_window gone TITLE SECONDS    exit 0 once no such window exists
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static int hasTitle (Display* display, Window window, const char* title)
{
    const Atom names[] = { XA_WM_NAME, XInternAtom (display, "_NET_WM_NAME", False) };
    int match = 0;

    for (int i = 0; i < 2 && ! match; ++i)
    {
        Atom type;
        int format;
        unsigned long count, remaining;
        unsigned char* data = NULL;

        if (XGetWindowProperty (display, window, names[i], 0, 1024, False, AnyPropertyType, &type, &format, &count, &remaining, &data) == Success && data != NULL)
        {
            match = format == 8 && strlen (title) == count && memcmp (data, title, count) == 0;
            XFree (data);
        }
    }

    return match;
}

static Window findWindow (Display* display, Window parent, const char* title, int depth)
{
    Window root, parentOut, *children = NULL;
    unsigned int count = 0;
    Window found = 0;

    if (hasTitle (display, parent, title))
    {
        XWindowAttributes attributes;
        if (XGetWindowAttributes (display, parent, &attributes) && attributes.map_state == IsViewable)
            return parent;
    }

    if (depth > 3 || ! XQueryTree (display, parent, &root, &parentOut, &children, &count))
        return 0;

    for (unsigned int i = 0; i < count && found == 0; ++i)
        found = findWindow (display, children[i], title, depth + 1);

    if (children != NULL)
        XFree (children);

    return found;
}

/* Windows come and go while the tree is walked; a vanished one is simply not a match. */
static int ignoreErrors (Display* display, XErrorEvent* error)
{
    (void) display;
    (void) error;
    return 0;
}

static double now (void)
{
    struct timespec t;
    clock_gettime (CLOCK_MONOTONIC, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

int main (int argc, char** argv)
{
    if (argc < 2 || (argc < 3 && strcmp (argv[1], "atoms") != 0))
    {
        fprintf (stderr, "usage: %s atoms | wait|close|gone TITLE [SECONDS]\n", argv[0]);
        return 2;
    }

    Display* display = XOpenDisplay (NULL);
    if (display == NULL)
    {
        fprintf (stderr, "no display\n");
        return 2;
    }

    XSetErrorHandler (ignoreErrors);
    const char* mode = argv[1];

    if (strcmp (mode, "atoms") == 0)
    {
        XInternAtom (display, "WM_PROTOCOLS", False);
        XInternAtom (display, "WM_DELETE_WINDOW", False);
        XSync (display, False);
        XCloseDisplay (display);
        return 0;
    }

    const char* title = argv[2];
    const double limit = argc > 3 ? atof (argv[3]) : 0.0;
    const double start = now();
    int status = 1;

    if (strcmp (mode, "close") == 0)
    {
        const Window window = findWindow (display, DefaultRootWindow (display), title, 0);
        if (window != 0)
        {
            XEvent event;
            memset (&event, 0, sizeof (event));
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent (display, window, False, NoEventMask, &event);
            XFlush (display);
            status = 0;
        }
    }
    else
    {
        const int wantPresent = strcmp (mode, "wait") == 0;
        for (;;)
        {
            const int present = findWindow (display, DefaultRootWindow (display), title, 0) != 0;
            if (present == wantPresent)
            {
                status = 0;
                break;
            }
            if (now() - start > limit)
                break;
            struct timespec pause = { 0, 100000000 };
            nanosleep (&pause, NULL);
        }
    }

    XCloseDisplay (display);
    return status;
}
