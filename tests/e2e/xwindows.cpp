// What a test sees of an X screen without a window manager, and what a user
// would do there:
//   xwindows list         the viewable top-level windows, bottom to top:
//                         "ID PID TITLE" (ID in hex, PID 0 when unknown)
//   xwindows close ID     asks the window to close, as its title bar's X does
//   xwindows cover        maps a screen-sized window above all and keeps it
//                         until killed; prints its ID first
#include <xcb/xcb.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// Waits for the server's reply on each call. The 0 lets the server create an atom that does not
// exist yet, so XCB_ATOM_NONE stands for a failed request, not for an unknown name.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The length is counted in four-byte units, so at most 4096 bytes are read and a longer value is
// cut. A missing property, one of another type and a failed request all give an empty string,
// which List takes as "not set".
std::string Property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, 1024), nullptr);
    std::string value;
    if (reply)
        value.assign(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    return value;
}

// The server returns the children in stacking order, lowest first, so printing them as they come
// gives bottom to top.
int List(xcb_connection_t* connection, xcb_window_t root)
{
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    if (!tree)
        return 1;
    const xcb_atom_t pidAtom = Atom(connection, "_NET_WM_PID");
    const xcb_atom_t nameAtom = Atom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
    {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, children[i]), nullptr);
        // A window can be destroyed between the tree reply and this request. Its reply is then
        // null and the window is skipped like an unmapped one.
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (!viewable)
            continue;
        const std::string pid = Property(connection, children[i], pidAtom, XCB_ATOM_CARDINAL);
        unsigned pidValue = 0;
        // The server delivers 32-bit values in the client's byte order, so the four bytes can be
        // copied as they are. Anything shorter leaves the PID at 0.
        if (pid.size() >= 4)
            std::memcpy(&pidValue, pid.data(), 4);
        std::string title = Property(connection, children[i], nameAtom, utf8);
        // Windows that set only the older WM_NAME still get a title this way; the one made by
        // Cover is such a window.
        if (title.empty())
            title = Property(connection, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
        std::printf("0x%x %u %s\n", children[i], pidValue, title.c_str());
    }
    // The children array lies inside this reply, so it can be freed only after the loop.
    std::free(tree);
    return 0;
}

// Only asks: the window's owner decides what to do with the message. A result of 0 means that the
// request was written out, not that the window existed or has closed.
int Close(xcb_connection_t* connection, xcb_window_t window)
{
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = Atom(connection, "WM_PROTOCOLS");
    event.data.data32[0] = Atom(connection, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events that client selected.
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    // Sending only queues the request. The flush writes it to the server before main disconnects.
    return xcb_flush(connection) > 0 ? 0 : 1;
}

// Does not return once the window is up. The window belongs to this connection, so killing the
// process removes it.
int Cover(xcb_connection_t* connection, xcb_screen_t* screen)
{
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, screen->width_in_pixels,
                      screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const char title[] = "cover";
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof title - 1, title);
    xcb_map_window(connection, window);
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    // The reply to this otherwise unused question comes after the server has handled the requests
    // before it. The window is therefore mapped and raised before its ID is printed.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    std::printf("0x%x\n", window);
    // Output to a pipe is buffered and this process does not end by itself, so without the flush a
    // waiting reader would not see the ID.
    std::fflush(stdout);
    // A handled signal makes pause return, hence the loop.
    for (;;)
        ::pause();
}
} // namespace

int main(int argc, char* argv[])
{
    const std::string command = argc > 1 ? argv[1] : "";
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even when it fails, so the error has to be asked for instead
    // of testing for null.
    if (xcb_connection_has_error(connection))
    {
        std::fprintf(stderr, "xwindows: cannot open the display\n");
        return 2;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Moves on to the screen named in the display string: ":0.1" gives screen number 1 and so one
    // step.
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    int result = 2;
    // A "close" without an ID ends at the usage text with result 2. Base 0 in strtoul accepts the
    // 0x form that list and cover print.
    if (command == "list")
        result = List(connection, screens.data->root);
    else if (command == "close" && argc > 2)
        result = Close(connection, static_cast<xcb_window_t>(std::strtoul(argv[2], nullptr, 0)));
    else if (command == "cover")
        result = Cover(connection, screens.data);
    else
        std::fprintf(stderr, "usage: xwindows list | close ID | cover\n");
    xcb_disconnect(connection);
    return result;
}
