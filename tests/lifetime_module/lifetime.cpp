// A test module of the gauge format for panelhost's gauge and module lifetime: a string element
// on a background, whose kill routine, update routine and string callback do what the test asks
// through the exported `behaviour` record, and whose entry point reports, when the module is
// unloaded, what the host still held attached to its records then.
#include "gauge_format.h"

extern "C" {
constinit IMPORT_TABLE ImportTable = {.panels = {IMPORT_PANELS, nullptr}, .end = {0, nullptr}};
}
static PANELS* panels() { return ImportTable.panels.table; }

// What the test asks, and what the module saw.
struct lifetime_behaviour {
  UINT32 kill;                 // kill_* below
  UINT32 updates;              // element_list_update calls the update routine makes
  UINT32 callback_faults;      // the string callback faults (after counting the call)
  UINT32 callback_calls;       // calls of the string callback
  volatile UINT32* at_unload;  // where the entry point writes held_* when the module is unloaded
};
constexpr UINT32 kill_as_modules_do = 0;    // unregisters the mouse rectangles, then kills the element list
constexpr UINT32 kill_leaves_elements = 1;  // unregisters the mouse rectangles only
constexpr UINT32 held_text_buffer = 1, held_background_image = 2, unloaded = 4;

extern "C" {
constinit lifetime_behaviour behaviour = {kill_as_modules_do, 1, 0, 0, nullptr};
}

extern GAUGEHDR gauge_header;
constinit char gauge_name[] = "lifetime";

static FLOAT64 __stdcall text_update(FLOAT64 value);
constinit ELEMENT_STRING text = {
    .header = {.element_type = ELEMENT_TYPE_STRING, .resource_id = -1, .position = {0, 0}, .gauge_header = &gauge_header},
    .source_var = {{81}, {0}, {0}},
    .update_cb = text_update,
    .string = nullptr,
    .box_size = {60, 30},
    .fg_color = 0xC8C8C8,
    .bg_color = 0x000000,
    .highlight_color = 0x5C5C5C,
    .font_name = "Courier New",
    .font_weight = FW_NORMAL,
    .font_charset = DEFAULT_CHARSET,
    .draw_text_flags = DT_CENTER | DT_VCENTER | DT_SINGLELINE,
    .max_chars = 3,
};
constinit ELEMENT_HEADER* background_children[] = {&text.header, nullptr};
constinit ELEMENT_STATIC_IMAGE background = {
    .header = {.element_type = ELEMENT_TYPE_STATIC_IMAGE, .resource_id = 0x1000, .gauge_header = &gauge_header,
               .child_list = background_children}};
constinit ELEMENT_HEADER* elements[] = {&background.header, nullptr};
constinit MOUSERECT mouse[] = {
    {MOUSE_RECT_PARENT, {0, 0, 0, 0}, CURSOR_NONE, 0, 0, 0, nullptr, 0},
    {MOUSE_RECT_END_PARENT, {0, 0, 0, 0}, CURSOR_NONE, 0, 0, 0, nullptr, 0},
    {MOUSE_RECT_EOL, {0, 0, 0, 0}, CURSOR_NONE, 0, 0, 0, nullptr, 0},
};

// "7" or "8", the text of a module that counts its calls; with callback_faults, an illegal
// instruction.
static FLOAT64 __stdcall text_update(FLOAT64 value) {
  ++behaviour.callback_calls;
  if (behaviour.callback_faults) __builtin_trap();
  text.string[0] = char('0' + 7 + (behaviour.callback_calls & 1)), text.string[1] = '\0';
  return value;
}

static void __stdcall query() { panels()->element_list_query(elements[0]); }
static void __stdcall install(UINT32 resource_handle) {
  panels()->element_list_install(elements[0], resource_handle);
  panels()->mouse_list_install(mouse, &gauge_header, &background.image->dim);
  panels()->mouse_list_register(mouse, &gauge_header);
}
static void __stdcall initialize() { panels()->element_list_initialize(elements[0]); }
static void __stdcall update() {
  for (UINT32 i = 0; i < behaviour.updates; ++i) panels()->element_list_update(elements[0]);
}
static void __stdcall generate(UINT32 phase) { panels()->element_list_generate(elements[0], phase); }
static void __stdcall draw() { panels()->element_list_plot(elements[0]); }
static void __stdcall kill() {
  panels()->mouse_list_unregister(mouse, &gauge_header);
  if (behaviour.kill == kill_as_modules_do) panels()->element_list_kill(elements[0]);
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
                                   .size_mm = 60};

static void __stdcall module_init() {}
static void __stdcall module_deinit() {}
extern "C" {
constinit LINKAGE Linkage = {.module_identifier = MODULE_IDENTIFIER,
                             .module_init = module_init,
                             .module_deinit = module_deinit,
                             .reserved = {0, 0, 0},
                             .gauge_table = {&gauge_header}};
}

extern "C" BOOL __stdcall DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH && behaviour.at_unload)
    *behaviour.at_unload = unloaded | (text.string ? held_text_buffer : 0) | (background.image ? held_background_image : 0);
  return TRUE;
}
