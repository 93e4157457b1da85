// A small system tray for tests, as a desktop panel offers one: it owns the
// selection _NET_SYSTEM_TRAY_S<screen> of $DISPLAY, announces itself with a
// MANAGER message on the root window, and embeds every icon that asks to be
// docked (XEmbed) in a strip of its own at the bottom right of the screen.
// It prints one line per event, flushed at once:
//   tray 0x<tray window>    it owns the selection and has announced it
//   dock 0x<icon window>    an icon asked to be docked (and was embedded)
//   gone 0x<icon window>    a docked icon went away
//   lost                    another tray took the selection; it ends
// It ends on SIGTERM like any panel; the icons go back to the root window.
//   zelk_test_tray [WIDTHxHEIGHT]      (the strip; default 160x32)

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    if (!reply)
        return XCB_NONE;
    const xcb_atom_t result = reply->atom;
    free(reply);
    return result;
}

void say(const char *what, uint32_t window = 0)
{
    if (window)
        printf("%s 0x%x\n", what, window);
    else
        printf("%s\n", what);
    fflush(stdout);
}

constexpr int IconSize = 22;
constexpr int Gap = 4;

} // namespace

int main(int argc, char **argv)
{
    int width = 160;
    int height = 32;
    if (argc > 1 && sscanf(argv[1], "%dx%d", &width, &height) != 2) {
        fprintf(stderr, "usage: zelk_test_tray [WIDTHxHEIGHT]\n");
        return 2;
    }
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "zelk_test_tray: no X display\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    xcb_screen_t *screen = it.data;

    const std::string selectionName = "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber);
    const xcb_atom_t selection = atom(c, selectionName.c_str());
    const xcb_atom_t manager = atom(c, "MANAGER");
    const xcb_atom_t opcode = atom(c, "_NET_SYSTEM_TRAY_OPCODE");
    const xcb_atom_t xembed = atom(c, "_XEMBED");
    const xcb_atom_t orientation = atom(c, "_NET_SYSTEM_TRAY_ORIENTATION");

    // A strip of a colour of its own, above the windows a manager manages.
    const xcb_window_t tray = xcb_generate_id(c);
    const uint32_t values[] = {0x203050, 1, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, tray, screen->root, int16_t(screen->width_in_pixels - width),
                      int16_t(screen->height_in_pixels - height), uint16_t(width), uint16_t(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    // Named, as a panel is, for the tools that list windows by title.
    const char name[] = "zelk-test-tray";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, tray, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof name - 1, name);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, tray, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), 8,
                        sizeof name - 1, name);
    const uint32_t horizontal = 0;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, tray, orientation, XCB_ATOM_CARDINAL, 32, 1, &horizontal);
    xcb_map_window(c, tray);

    xcb_set_selection_owner(c, tray, selection, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owned = owner && owner->owner == tray;
    free(owner);
    if (!owned) {
        fprintf(stderr, "zelk_test_tray: another tray owns %s\n", selectionName.c_str());
        return 1;
    }
    xcb_client_message_event_t announce = {};
    announce.response_type = XCB_CLIENT_MESSAGE;
    announce.format = 32;
    announce.window = screen->root;
    announce.type = manager;
    announce.data.data32[0] = XCB_CURRENT_TIME;
    announce.data.data32[1] = selection;
    announce.data.data32[2] = tray;
    xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char *>(&announce));
    xcb_flush(c);
    say("tray", tray);

    std::vector<xcb_window_t> icons;
    auto place = [&] {
        for (size_t i = 0; i < icons.size(); ++i) {
            const uint32_t geometry[] = {uint32_t(Gap + int(i) * (IconSize + Gap)), uint32_t((height - IconSize) / 2),
                                         IconSize, IconSize};
            xcb_configure_window(c, icons[i],
                                 XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                                     | XCB_CONFIG_WINDOW_HEIGHT,
                                 geometry);
        }
    };
    auto forget = [&](xcb_window_t icon) {
        for (auto i = icons.begin(); i != icons.end(); ++i) {
            if (*i == icon) {
                icons.erase(i);
                say("gone", icon);
                place();
                return;
            }
        }
    };

    while (xcb_generic_event_t *event = xcb_wait_for_event(c)) {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CLIENT_MESSAGE) {
            const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
            // SYSTEM_TRAY_REQUEST_DOCK
            if (message->type == opcode && message->data.data32[1] == 0) {
                const xcb_window_t icon = message->data.data32[2];
                say("dock", icon);
                bool known = false;
                for (xcb_window_t i : icons)
                    known = known || i == icon;
                if (!known) {
                    // Ours while docked; back to the root when this tray ends.
                    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                    xcb_change_window_attributes(c, icon, XCB_CW_EVENT_MASK, &mask);
                    xcb_change_save_set(c, XCB_SET_MODE_INSERT, icon);
                    xcb_reparent_window(c, icon, tray, 0, 0);
                    icons.push_back(icon);
                    place();
                    xcb_map_window(c, icon);
                    xcb_client_message_event_t notify = {};
                    notify.response_type = XCB_CLIENT_MESSAGE;
                    notify.format = 32;
                    notify.window = icon;
                    notify.type = xembed;
                    notify.data.data32[0] = XCB_CURRENT_TIME;
                    notify.data.data32[1] = 0; // XEMBED_EMBEDDED_NOTIFY
                    notify.data.data32[3] = tray;
                    xcb_send_event(c, 0, icon, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&notify));
                }
                xcb_flush(c);
            }
        } else if (type == XCB_DESTROY_NOTIFY) {
            forget(reinterpret_cast<xcb_destroy_notify_event_t *>(event)->window);
            xcb_flush(c);
        } else if (type == XCB_REPARENT_NOTIFY) {
            const auto *reparent = reinterpret_cast<xcb_reparent_notify_event_t *>(event);
            if (reparent->parent != tray) {
                forget(reparent->window);
                xcb_flush(c);
            }
        } else if (type == XCB_SELECTION_CLEAR) {
            say("lost");
            free(event);
            break;
        }
        free(event);
    }
    xcb_disconnect(c);
    return 0;
}
