// A test module of the gauge format whose gauge table holds two gauges, pair_left and pair_right,
// each a background alone, with the life-cycle routines every module has: for panelhost's
// handling of a table of several gauges (the project's own modules hold one gauge each).
#include "gauge_format.h"

extern "C" {
// The table pointer starts null and has to be filled in from outside before a gauge routine runs,
// since every one of them calls through it. C linkage keeps the plain name ImportTable, by which a
// loader can look it up.
constinit IMPORT_TABLE ImportTable = {.panels = {IMPORT_PANELS, nullptr}, .end = {0, nullptr}};
}
// Reads the pointer afresh at each call, so a table swapped in between two calls, as a recorder
// is, takes effect at once.
static PANELS* panels() { return ImportTable.panels.table; }

// One gauge: its name, background bitmap, records and seven routines.
#define PAIR_GAUGE(G, BITMAP)                                                                                   \
  extern GAUGEHDR G##_header;                                                                                  \
  constinit char G##_name[] = #G;                                                                              \
  constinit ELEMENT_STATIC_IMAGE G##_background = {                                                            \
      .header = {.element_type = ELEMENT_TYPE_STATIC_IMAGE, .resource_id = BITMAP, .gauge_header = &G##_header, \
                 .image_flags = IMAGE_USE_TRANSPARENCY}};                                                       \
  constinit ELEMENT_HEADER* G##_elements[] = {&G##_background.header, nullptr};                                \
  constinit MOUSERECT G##_mouse[] = {{MOUSE_RECT_EOL, {0, 0, 0, 0}, CURSOR_NONE, 0, 0, 0, nullptr, 0}};         \
  static void __stdcall G##_query() { panels()->element_list_query(G##_elements[0]); }                         \
  static void __stdcall G##_install(UINT32 resource_handle) {                                                  \
    panels()->element_list_install(G##_elements[0], resource_handle);                                          \
    panels()->mouse_list_install(G##_mouse, &G##_header, &G##_background.image->dim);                          \
    panels()->mouse_list_register(G##_mouse, &G##_header);                                                     \
  }                                                                                                            \
  static void __stdcall G##_initialize() { panels()->element_list_initialize(G##_elements[0]); }               \
  static void __stdcall G##_update() { panels()->element_list_update(G##_elements[0]); }                       \
  static void __stdcall G##_generate(UINT32 phase) { panels()->element_list_generate(G##_elements[0], phase); } \
  static void __stdcall G##_draw() { panels()->element_list_plot(G##_elements[0]); }                           \
  static void __stdcall G##_kill() {                                                                           \
    panels()->mouse_list_unregister(G##_mouse, &G##_header);                                                   \
    panels()->element_list_kill(G##_elements[0]);                                                              \
  }                                                                                                            \
  constinit GAUGEHDR G##_header = {.header_version = GAUGE_HEADER_VERSION,                                     \
                                   .gauge_name = G##_name,                                                     \
                                   .element_list = G##_elements,                                               \
                                   .query_routine = G##_query,                                                 \
                                   .install_routine = G##_install,                                             \
                                   .initialize_routine = G##_initialize,                                       \
                                   .update_routine = G##_update,                                               \
                                   .generate_routine = G##_generate,                                           \
                                   .draw_routine = G##_draw,                                                   \
                                   .kill_routine = G##_kill,                                                   \
                                   .reserved = 0,                                                              \
                                   .size_mm = 100};

// The first argument is pasted into every identifier and also becomes the gauge's name, so this
// line defines pair_left_header and its records with the name "pair_left". The two gauges share no
// record, only the import table, and their bitmaps have different ids. Within each, install passes
// the element list first because the mouse list needs the size in the background's image, which is
// null until then; kill unregisters the mouse list before it ends the elements.
PAIR_GAUGE(pair_left, 0x1000)
PAIR_GAUGE(pair_right, 0x1001)

static void __stdcall module_init() {}
// Neither module routine has work to do: the records are constant-initialized and each gauge sets
// itself up in its install routine. They exist so that Linkage has functions to point to.
static void __stdcall module_deinit() {}

// Linkage with a table of two gauge headers and its NULL end, one word longer than a module of
// one gauge has it.
struct pair_linkage {
  // Has to stay the first member: the address of Linkage is then also that of a plain LINKAGE,
  // which is how a reader of the export treats it.
  LINKAGE head;
  GAUGEHDR* end;
};
extern "C" {
// Both slots of gauge_table hold headers, so the null that ends the list has to come from the word
// right after it. A walk reads pair_left_header, pair_right_header, then end, and stops. Swapping
// the two headers would change which gauge is found at index 0.
constinit pair_linkage Linkage = {
    .head = {.module_identifier = MODULE_IDENTIFIER,
             .module_init = module_init,
             .module_deinit = module_deinit,
             .reserved = {0, 0, 0},
             .gauge_table = {&pair_left_header, &pair_right_header}},
    .end = nullptr,
};
}

// Returning TRUE on process attach lets the load succeed; FALSE there would make LoadLibrary fail.
// Nothing is set up here, as the exported tables already hold their values when the module is
// mapped.
extern "C" BOOL __stdcall DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
