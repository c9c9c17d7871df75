// The panel system's gauge format, gauge header version 610: every record a gauge module
// declares, the callbacks it offers and the panel service table it calls. One declaration,
// shared by the modules and by panelhost. Fields marked "panel system's" are declared zero by
// the modules and are never read or written by their code. Where the format leaves a record's
// layout open, the number of the panel system's words there is our choice: each is a constant in
// `layout_choice` below, marked "layout choice" where it is used, and listed in
// docs/record-format.md with what the format does fix.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <stddef.h>

#pragma pack(push, 4)  // FLOAT64 fields follow 32-bit words with no gap

typedef double FLOAT64;
typedef INT32 SINT32;
typedef UINT32 FLAGS32;
typedef SINT32 ID;  // bitmap resource id, -1 for none

constexpr UINT32 GAUGE_HEADER_VERSION = 610;
constexpr UINT32 MODULE_IDENTIFIER = 0x13;  // first word of Linkage
constexpr UINT32 IMPORT_PANELS = 0xF;       // ImportTable entry of the panel service table

struct PIXPOINT {
  SINT32 x, y;
};

struct PIXBOX {
  SINT32 x, y, width, height;
};

// The panel system's record of a loaded bitmap. Modules read only `dim`, which follows the first
// word directly; everything after it belongs to the panel system.
struct IMAGE {
  UINT32 flags;
  PIXPOINT dim;  // width, height in pixels
};

struct GAUGEHDR;
struct ELEMENT_HEADER;

// The layout choices: how many of the panel system's 32-bit words we put where the format says
// only that the panel system's fields come there. A real panel system may lay these records out
// otherwise; whoever learns the true layout changes it here, and the records, the offset checks
// below, panelhost's readers and its inspect follow.
namespace layout_choice {
constexpr size_t needle_words_after_callback = 1;  // between the needle's callback and its calibration table
constexpr size_t needle_trailing_words = 12;       // after the needle's largest turn per update
constexpr size_t static_image_trailing_words = 4;  // after the static image's image field
constexpr size_t slider_trailing_words = 8;        // after the slider's vertical scale
constexpr size_t string_words_between_fields = 0;  // none between the string element's published fields
constexpr size_t string_trailing_words = 8;        // after the string element's maximum characters
constexpr size_t icon_trailing_words = 6;          // after the icon's image count
constexpr size_t gauge_header_trailing_words = 20; // after the gauge header's size in millimetres
}  // namespace layout_choice

struct MODULE_VAR {
  UINT32 id;          // token variable number, 0 for none: the only field a gauge declares
  void* var_ptr;      // panel system's
  UINT32 var_type;    // panel system's
  FLOAT64 var_value;  // current value, filled in by the panel system
  FLOAT64 var_old;    // panel system's
};

struct FAILURE_RECORD {
  UINT32 failure_key;     // 0 with action 0 ends the list
  UINT32 failure_action;
};

enum : UINT32 {
  ELEMENT_TYPE_STATIC_IMAGE = 0,
  ELEMENT_TYPE_NEEDLE = 1,
  ELEMENT_TYPE_STRING = 2,
  ELEMENT_TYPE_SLIDER = 3,
  ELEMENT_TYPE_ICON = 4,
};

enum : FLAGS32 {
  IMAGE_USE_TRANSPARENCY = 0x0001,  // pure black pixels are not drawn
  IMAGE_USE_ERASE = 0x0002,
  IMAGE_USE_BRIGHT = 0x0004,
  IMAGE_USE_LUMINOUS = 0x4000,
};

// The first part of every element record.
struct ELEMENT_HEADER {
  UINT32 element_type;
  ID resource_id;
  PIXPOINT position;           // top-left corner; a needle's rotation point
  PIXPOINT previous_position;  // panel system's
  PIXPOINT offset;             // a needle's pivot point inside its bitmap, else (0, 0)
  GAUGEHDR* gauge_header;
  ELEMENT_HEADER* previous_element;  // panel system's
  ELEMENT_HEADER** child_list;       // NULL-terminated, drawn over this element
  FAILURE_RECORD* failure_records;   // ended by (0, 0)
  FLAGS32 image_flags;
  FLAGS32 special_instrumentation_flags;
  UINT32 reserved;
};

typedef FLOAT64(__stdcall* MODULE_VAR_CB)(MODULE_VAR* source_var);
typedef FLOAT64(__stdcall* STRING_UPDATE_CB)(FLOAT64 value);

struct ELEMENT_STATIC_IMAGE {
  ELEMENT_HEADER header;
  IMAGE* image;  // stored by the panel system during element_list_install, valid until kill
  UINT32 panel_fields[layout_choice::static_image_trailing_words];  // layout choice
};

// One point of a needle's calibration table.
struct NONLINEARITY {
  PIXPOINT point;   // where the needle points for `value`
  FLOAT64 value;
  FLOAT64 degrees;  // panel system's
};

struct ELEMENT_NEEDLE {
  ELEMENT_HEADER header;
  MODULE_VAR source_var;
  MODULE_VAR_CB update_cb;
  UINT32 panel_fields_after_callback[layout_choice::needle_words_after_callback];  // layout choice
  NONLINEARITY* nonlinearity;
  SINT32 nonlinearity_count;
  SINT32 max_degrees_per_update;
  UINT32 panel_fields[layout_choice::needle_trailing_words];  // layout choice
};

struct ELEMENT_SLIDER {
  ELEMENT_HEADER header;
  MODULE_VAR source_var_x;
  MODULE_VAR_CB update_x_cb;
  FLOAT64 scale_x;  // pixels per unit of the horizontal variable
  MODULE_VAR source_var_y;
  MODULE_VAR_CB update_y_cb;
  FLOAT64 scale_y;  // pixels per unit of the vertical variable
  UINT32 panel_fields[layout_choice::slider_trailing_words];  // layout choice
};

// Layout choice: no panel system's word between the published fields (string_words_between_fields).
struct ELEMENT_STRING {
  ELEMENT_HEADER header;
  MODULE_VAR source_var[3];
  STRING_UPDATE_CB update_cb;
  char* string;            // text buffer, allocated by the panel system
  PIXPOINT box_size;       // width, height
  COLORREF fg_color;
  COLORREF bg_color;
  COLORREF highlight_color;
  char font_name[32];
  UINT32 font_weight;      // Windows weight scale
  UINT32 font_charset;     // Windows character set number
  UINT32 draw_text_flags;  // Windows DrawText format flags
  UINT32 max_chars;        // longest text, without its terminator
  UINT32 panel_fields[layout_choice::string_trailing_words];  // layout choice
};

struct ELEMENT_ICON {
  ELEMENT_HEADER header;
  MODULE_VAR source_var;
  MODULE_VAR_CB update_cb;
  UINT32 panel_fields_before[5];
  SINT32 image_count;  // the number of images the module carries for the icon
  UINT32 panel_fields_after[layout_choice::icon_trailing_words];  // layout choice
};

enum : UINT32 {
  MOUSE_RECT_EOL = 0,
  MOUSE_RECT_PARENT = 1,
  MOUSE_RECT_CHILD = 2,
  MOUSE_RECT_END_PARENT = 3,
};

constexpr SINT32 CURSOR_NONE = -1;
constexpr SINT32 CURSOR_HAND = 5;

enum : FLAGS32 {
  MOUSE_LEFTDRAG = 0x00800000,
  MOUSE_LEFTSINGLE = 0x20000000,
};

// Called with the pointer's position relative to the rectangle's top-left corner.
typedef BOOL(__stdcall* MOUSE_FUNCTION)(PIXPOINT* position, FLAGS32 mouse_flags);

struct MOUSERECT {
  UINT32 rect_type;
  PIXBOX box;  // relative to the enclosing parent; (0, 0, 0, 0) on the outermost parent: all
  SINT32 cursor;
  UINT32 help_id;  // tooltip
  FLAGS32 mouse_flags;
  UINT32 event_id;  // key event the panel system sends itself, 0 for none
  MOUSE_FUNCTION mouse_function;
  UINT32 function_data;
};

typedef void(__stdcall* QUERY_ROUTINE)();
typedef void(__stdcall* INSTALL_ROUTINE)(UINT32 resource_handle);
typedef void(__stdcall* INITIALIZE_ROUTINE)();
typedef void(__stdcall* UPDATE_ROUTINE)();
typedef void(__stdcall* GENERATE_ROUTINE)(UINT32 phase);
typedef void(__stdcall* DRAW_ROUTINE)();
typedef void(__stdcall* KILL_ROUTINE)();

struct GAUGEHDR {
  UINT32 header_version;  // GAUGE_HEADER_VERSION
  char* gauge_name;
  ELEMENT_HEADER** element_list;  // one entry, the background element, then NULL
  QUERY_ROUTINE query_routine;
  INSTALL_ROUTINE install_routine;
  INITIALIZE_ROUTINE initialize_routine;
  UPDATE_ROUTINE update_routine;
  GENERATE_ROUTINE generate_routine;
  DRAW_ROUTINE draw_routine;
  KILL_ROUTINE kill_routine;
  UINT32 reserved;
  UINT32 size_mm;  // default size in millimetres
  UINT32 panel_fields[layout_choice::gauge_header_trailing_words];  // layout choice
};

// The panel service table, reached through the second word of ImportTable. Only the operations
// the modules use are named; every other position is the panel system's.
struct PANELS {
  void* positions_below_0x60[24];
  void(__stdcall* element_list_query)(ELEMENT_HEADER* element);
  void(__stdcall* element_list_install)(ELEMENT_HEADER* element, UINT32 resource_handle);
  void(__stdcall* element_list_initialize)(ELEMENT_HEADER* element);
  void(__stdcall* element_list_update)(ELEMENT_HEADER* element);
  void(__stdcall* element_list_generate)(ELEMENT_HEADER* element, UINT32 phase);
  void(__stdcall* element_list_plot)(ELEMENT_HEADER* element);
  void* position_0x78;
  void(__stdcall* element_list_kill)(ELEMENT_HEADER* element);
  void(__stdcall* mouse_list_install)(MOUSERECT* list, GAUGEHDR* gauge, PIXPOINT* size);
  void(__stdcall* mouse_list_register)(MOUSERECT* list, GAUGEHDR* gauge);
  void(__stdcall* mouse_list_unregister)(MOUSERECT* list, GAUGEHDR* gauge);
  void* position_0x8c;
  void(__stdcall* trigger_key_event)(UINT32 event, UINT32 value);
};

struct IMPORT_ENTRY {
  UINT32 identifier;  // IMPORT_PANELS, or 0 at the end of the table
  PANELS* table;      // stored by the panel system before the first routine runs
};

struct IMPORT_TABLE {
  IMPORT_ENTRY panels;
  IMPORT_ENTRY end;
};

struct LINKAGE {
  UINT32 module_identifier;  // MODULE_IDENTIFIER
  void(__stdcall* module_init)();
  void(__stdcall* module_deinit)();
  UINT32 reserved[3];
  GAUGEHDR* gauge_table[2];  // the module's one gauge header, then NULL
};

#pragma pack(pop)

static_assert(sizeof(PIXPOINT) == 8 && sizeof(PIXBOX) == 16);
static_assert(offsetof(IMAGE, dim) == 4);
static_assert(sizeof(MODULE_VAR) == 28 && offsetof(MODULE_VAR, var_value) == 12);
static_assert(sizeof(FAILURE_RECORD) == 8);
static_assert(sizeof(ELEMENT_HEADER) == 60);
static_assert(offsetof(ELEMENT_STATIC_IMAGE, image) == 60);
static_assert(sizeof(NONLINEARITY) == 24 && offsetof(NONLINEARITY, value) == 8);
static_assert(offsetof(ELEMENT_NEEDLE, source_var) == 60 && offsetof(ELEMENT_NEEDLE, update_cb) == 88);
// These two follow from the layout choice of the needle's words after its callback.
static_assert(offsetof(ELEMENT_NEEDLE, nonlinearity) == 92 + 4 * layout_choice::needle_words_after_callback);
static_assert(offsetof(ELEMENT_NEEDLE, max_degrees_per_update) == offsetof(ELEMENT_NEEDLE, nonlinearity) + 8);
static_assert(offsetof(ELEMENT_SLIDER, scale_x) == 92 && offsetof(ELEMENT_SLIDER, source_var_y) == 100);
static_assert(offsetof(ELEMENT_SLIDER, update_y_cb) == 128 && offsetof(ELEMENT_SLIDER, scale_y) == 132);
// The string element's offsets follow from its layout choice: no word between its fields.
static_assert(layout_choice::string_words_between_fields == 0, "ELEMENT_STRING declares no words between its fields");
static_assert(offsetof(ELEMENT_STRING, update_cb) == 144 && offsetof(ELEMENT_STRING, string) == 148);
static_assert(offsetof(ELEMENT_STRING, font_name) == 172 && offsetof(ELEMENT_STRING, max_chars) == 216);
static_assert(offsetof(ELEMENT_ICON, update_cb) == 88 && offsetof(ELEMENT_ICON, image_count) == 112);
static_assert(sizeof(MOUSERECT) == 44);
static_assert(offsetof(GAUGEHDR, size_mm) == 44);
static_assert(offsetof(PANELS, element_list_query) == 0x60 && offsetof(PANELS, element_list_kill) == 0x7C);
static_assert(offsetof(PANELS, mouse_list_install) == 0x80 && offsetof(PANELS, trigger_key_event) == 0x90);
static_assert(sizeof(IMPORT_TABLE) == 16 && offsetof(IMPORT_TABLE, panels.table) == 4);
static_assert(sizeof(LINKAGE) == 32 && offsetof(LINKAGE, gauge_table) == 24);

// The layout choices by record and field, for whoever reads records: where each lies and what
// the format says of it (panelhost inspect lists those a module's records rest on).
struct LAYOUT_CHOICE {
  UINT32 element_type;  // the element kind it belongs to, or NOT_AN_ELEMENT for the gauge header
  const char* record;
  const char* field;
  size_t offset;  // of the choice's words in the record
  size_t words;
  const char* format_says;
};
constexpr UINT32 NOT_AN_ELEMENT = 0xFFFFFFFF;

inline constexpr LAYOUT_CHOICE layout_choices[] = {
    {ELEMENT_TYPE_STATIC_IMAGE, "ELEMENT_STATIC_IMAGE", "panel system's words after the image field",
     offsetof(ELEMENT_STATIC_IMAGE, panel_fields), layout_choice::static_image_trailing_words, "every further field: zero"},
    {ELEMENT_TYPE_NEEDLE, "ELEMENT_NEEDLE", "panel system's words between the callback and the calibration table",
     offsetof(ELEMENT_NEEDLE, panel_fields_after_callback), layout_choice::needle_words_after_callback,
     "the panel system's fields that follow the callback"},
    {ELEMENT_TYPE_NEEDLE, "ELEMENT_NEEDLE", "panel system's words after the largest turn per update",
     offsetof(ELEMENT_NEEDLE, panel_fields), layout_choice::needle_trailing_words, "every further field: zero"},
    {ELEMENT_TYPE_SLIDER, "ELEMENT_SLIDER", "panel system's words after the vertical scale",
     offsetof(ELEMENT_SLIDER, panel_fields), layout_choice::slider_trailing_words, "all remaining fields"},
    {ELEMENT_TYPE_STRING, "ELEMENT_STRING", "panel system's words between the published fields",
     offsetof(ELEMENT_STRING, update_cb), layout_choice::string_words_between_fields,
     "every other field of the record is the panel system's"},
    {ELEMENT_TYPE_STRING, "ELEMENT_STRING", "panel system's words after the maximum number of characters",
     offsetof(ELEMENT_STRING, panel_fields), layout_choice::string_trailing_words,
     "every other field of the record is the panel system's"},
    {ELEMENT_TYPE_ICON, "ELEMENT_ICON", "panel system's words after the image count",
     offsetof(ELEMENT_ICON, panel_fields_after), layout_choice::icon_trailing_words, "all words after it are zero"},
    {NOT_AN_ELEMENT, "GAUGEHDR", "panel system's words after the size in millimetres",
     offsetof(GAUGEHDR, panel_fields), layout_choice::gauge_header_trailing_words, "every further field: zero"},
};
