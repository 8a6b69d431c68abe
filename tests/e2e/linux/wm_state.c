/* Test helper: asks the window manager to change a window's state as the
 * user would from its title bar or window menu (an EWMH _NET_WM_STATE request
 * to the root window). Usage: wm_state WINDOW_ID add|remove STATE [STATE],
 * each STATE without its prefix, e.g. "wm_state 0x400006 add MAXIMIZED_VERT
 * MAXIMIZED_HORZ". */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xcb/xcb.h>

static xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
  const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
  free(r);
  return a;
}

static xcb_atom_t state_atom(xcb_connection_t* c, const char* state) {
  char name[128];
  snprintf(name, sizeof name, "_NET_WM_STATE_%s", state);
  return atom(c, name);
}

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const xcb_window_t window = (xcb_window_t)strtoul(argv[1], NULL, 0);
  const int add = strcmp(argv[2], "add") == 0;
  xcb_connection_t* c = xcb_connect(NULL, NULL);
  if (xcb_connection_has_error(c)) return 1;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_client_message_event_t event;
  memset(&event, 0, sizeof event);
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = atom(c, "_NET_WM_STATE");
  event.data.data32[0] = add ? 1 : 0;
  event.data.data32[1] = state_atom(c, argv[3]);
  event.data.data32[2] = argc > 4 ? state_atom(c, argv[4]) : XCB_ATOM_NONE;
  event.data.data32[3] = 2; /* from the user (a pager) */
  xcb_send_event(c, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 (const char*)&event);
  xcb_flush(c);
  xcb_disconnect(c);
  return 0;
}
