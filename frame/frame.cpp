// The frame compiled into every module: the two exported records, the gauge header, the seven
// life-cycle routines and the entry point. It names only the records of the module it is built
// into; GAUGE_NAME comes from the build.
#include "frame.h"

static void __stdcall module_init() {}
static void __stdcall module_deinit() {}

static void __stdcall gauge_query();
static void __stdcall gauge_install(UINT32 resource_handle);
static void __stdcall gauge_initialize();
static void __stdcall gauge_update();
static void __stdcall gauge_generate(UINT32 phase);
static void __stdcall gauge_draw();
static void __stdcall gauge_kill();

extern "C" {
constinit IMPORT_TABLE ImportTable = {
    .panels = {IMPORT_PANELS, nullptr},
    .end = {0, nullptr},
};

constinit LINKAGE Linkage = {
    .module_identifier = MODULE_IDENTIFIER,
    .module_init = module_init,
    .module_deinit = module_deinit,
    .reserved = {0, 0, 0},
    .gauge_table = {&gauge_header, nullptr},
};
}

constinit char gauge_name[] = GAUGE_NAME;
constinit ELEMENT_HEADER* element_list[] = {&background.header, nullptr};

constinit GAUGEHDR gauge_header = {
    .header_version = GAUGE_HEADER_VERSION,
    .gauge_name = gauge_name,
    .element_list = element_list,
    .query_routine = gauge_query,
    .install_routine = gauge_install,
    .initialize_routine = gauge_initialize,
    .update_routine = gauge_update,
    .generate_routine = gauge_generate,
    .draw_routine = gauge_draw,
    .kill_routine = gauge_kill,
    .reserved = 0,
    .size_mm = 100,
};

// The panel system may store its table at any time before a routine runs: read it at each call.
static PANELS* panels() { return ImportTable.panels.table; }

static void __stdcall gauge_query() { panels()->element_list_query(element_list[0]); }

static void __stdcall gauge_install(UINT32 resource_handle) {
  panels()->element_list_install(element_list[0], resource_handle);
  // The image record exists only now; its size is the size of the mouse rectangle list.
  panels()->mouse_list_install(mouse_rectangles, &gauge_header, &background.image->dim);
  panels()->mouse_list_register(mouse_rectangles, &gauge_header);
}

static void __stdcall gauge_initialize() { panels()->element_list_initialize(element_list[0]); }
static void __stdcall gauge_update() { panels()->element_list_update(element_list[0]); }
static void __stdcall gauge_generate(UINT32 phase) { panels()->element_list_generate(element_list[0], phase); }
static void __stdcall gauge_draw() { panels()->element_list_plot(element_list[0]); }

static void __stdcall gauge_kill() {
  panels()->mouse_list_unregister(mouse_rectangles, &gauge_header);
  panels()->element_list_kill(element_list[0]);
}

extern "C" BOOL __stdcall DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
