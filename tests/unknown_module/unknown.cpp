// A test module of the gauge format with an element of a kind our hosts do not know (type 9): its
// record is the common element header and a body of that kind's own, and its child list holds the
// lamp push-button's icon, a kind the host knows; a mouse function sends the lamp's key event. For
// panelhost's handling of unknown element kinds. Drawn, it is the lamp push-button: the unknown
// element names the lit lamp's bitmap at the gauge's corner, which a host that drew it would show.
#include "gauge_format.h"
#include "lampbtn/lampbtn.h"

extern "C" {
constinit IMPORT_TABLE ImportTable = {.panels = {IMPORT_PANELS, nullptr}, .end = {0, nullptr}};
}
static PANELS* panels() { return ImportTable.panels.table; }

extern GAUGEHDR gauge_header;
constinit char gauge_name[] = "unknown";

// The element of another kind: the header every element begins with, then its own body.
constexpr UINT32 ELEMENT_TYPE_OTHER = 9;
struct ELEMENT_OTHER {
  ELEMENT_HEADER header;
  UINT32 body[6];
};

constinit ELEMENT_ICON lamp = {
    .header = {.element_type = ELEMENT_TYPE_ICON, .resource_id = 0x2000, .position = {LAMP_X, LAMP_Y},
               .gauge_header = &gauge_header, .image_flags = IMAGE_USE_TRANSPARENCY | IMAGE_USE_ERASE | IMAGE_USE_BRIGHT},
    .source_var = {104},
    .image_count = 2,
};
constinit ELEMENT_HEADER* other_children[] = {&lamp.header, nullptr};
constinit ELEMENT_OTHER other = {
    .header = {.element_type = ELEMENT_TYPE_OTHER, .resource_id = 0x2003, .position = {0, 0},
               .gauge_header = &gauge_header, .child_list = other_children, .image_flags = IMAGE_USE_TRANSPARENCY},
    .body = {0x0B0D1E5, 1, 2, 3, 4, 5},
};
constinit ELEMENT_HEADER* background_children[] = {&other.header, nullptr};
constinit ELEMENT_STATIC_IMAGE background = {
    .header = {.element_type = ELEMENT_TYPE_STATIC_IMAGE, .resource_id = 0x1000, .gauge_header = &gauge_header,
               .child_list = background_children, .image_flags = IMAGE_USE_TRANSPARENCY}};
constinit ELEMENT_HEADER* elements[] = {&background.header, nullptr};

static BOOL __stdcall press(PIXPOINT*, FLAGS32) {
  panels()->trigger_key_event(0x100BF, 0);
  return FALSE;
}
constinit MOUSERECT mouse[] = {
    {MOUSE_RECT_PARENT, {0, 0, 0, 0}, CURSOR_NONE, 0, 0, 0, nullptr, 0},
    {MOUSE_RECT_CHILD, {0, 0, BUTTON_WIDTH, BUTTON_HEIGHT}, CURSOR_HAND, 0, MOUSE_LEFTSINGLE, 0, press, 0},
    {MOUSE_RECT_END_PARENT, {0, 0, 0, 0}, CURSOR_NONE, 0, 0, 0, nullptr, 0},
    {MOUSE_RECT_EOL, {0, 0, 0, 0}, CURSOR_NONE, 0, 0, 0, nullptr, 0},
};

static void __stdcall query() { panels()->element_list_query(elements[0]); }
static void __stdcall install(UINT32 resource_handle) {
  panels()->element_list_install(elements[0], resource_handle);
  panels()->mouse_list_install(mouse, &gauge_header, &background.image->dim);
  panels()->mouse_list_register(mouse, &gauge_header);
}
static void __stdcall initialize() { panels()->element_list_initialize(elements[0]); }
static void __stdcall update() { panels()->element_list_update(elements[0]); }
static void __stdcall generate(UINT32 phase) { panels()->element_list_generate(elements[0], phase); }
static void __stdcall draw() { panels()->element_list_plot(elements[0]); }
static void __stdcall kill() {
  panels()->mouse_list_unregister(mouse, &gauge_header);
  panels()->element_list_kill(elements[0]);
}

constinit GAUGEHDR gauge_header = {.header_version = GAUGE_HEADER_VERSION,
                                   .gauge_name = gauge_name,
                                   .element_list = elements,
                                   .query_routine = query,
                                   .install_routine = install,
                                   .initialize_routine = initialize,
                                   .update_routine = update,
                                   .generate_routine = generate,
                                   .draw_routine = draw,
                                   .kill_routine = kill,
                                   .reserved = 0,
                                   .size_mm = 30};

static void __stdcall module_init() {}
static void __stdcall module_deinit() {}
extern "C" {
constinit LINKAGE Linkage = {.module_identifier = MODULE_IDENTIFIER,
                             .module_init = module_init,
                             .module_deinit = module_deinit,
                             .reserved = {0, 0, 0},
                             .gauge_table = {&gauge_header}};
}

extern "C" BOOL __stdcall DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
