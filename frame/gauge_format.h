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
// only that the panel system's fields come there, and the alignment of the slider's scales. A
// real panel system may lay these records out otherwise; whoever learns the true layout changes
// it here, and the records, the offset checks below, panelhost's readers and its inspect follow.
// panelhost reads a module of another layout too, where its records can be read only that way
// (docs/record-format.md). A build of modules under another layout (the tests make some) sets a
// choice with -DLAYOUT_<NAME>=N, the constant's name in capitals; panelhost is built with ours.
#ifndef LAYOUT_NEEDLE_WORDS_AFTER_CALLBACK
#define LAYOUT_NEEDLE_WORDS_AFTER_CALLBACK 1
#endif
#ifndef LAYOUT_SLIDER_SCALE_ALIGNMENT
#define LAYOUT_SLIDER_SCALE_ALIGNMENT 4
#endif
#ifndef LAYOUT_STRING_WORDS_AFTER_VARIABLES
#define LAYOUT_STRING_WORDS_AFTER_VARIABLES 0
#endif
#ifndef LAYOUT_STRING_WORDS_AFTER_CALLBACK
#define LAYOUT_STRING_WORDS_AFTER_CALLBACK 0
#endif
#ifndef LAYOUT_STRING_WORDS_AFTER_BUFFER
#define LAYOUT_STRING_WORDS_AFTER_BUFFER 0
#endif
#ifndef LAYOUT_STRING_WORDS_AFTER_BOX_SIZE
#define LAYOUT_STRING_WORDS_AFTER_BOX_SIZE 0
#endif
#ifndef LAYOUT_STRING_WORDS_AFTER_COLOURS
#define LAYOUT_STRING_WORDS_AFTER_COLOURS 0
#endif
#ifndef LAYOUT_STRING_WORDS_AFTER_FACE_NAME
#define LAYOUT_STRING_WORDS_AFTER_FACE_NAME 0
#endif
#ifndef LAYOUT_STRING_WORDS_AFTER_WEIGHT
#define LAYOUT_STRING_WORDS_AFTER_WEIGHT 0
#endif
#ifndef LAYOUT_STRING_WORDS_AFTER_CHARSET
#define LAYOUT_STRING_WORDS_AFTER_CHARSET 0
#endif
#ifndef LAYOUT_STRING_WORDS_AFTER_FLAGS
#define LAYOUT_STRING_WORDS_AFTER_FLAGS 0
#endif
#ifndef LAYOUT_GAUGE_HEADER_TRAILING_WORDS
#define LAYOUT_GAUGE_HEADER_TRAILING_WORDS 20
#endif
namespace layout_choice {
constexpr size_t needle_words_after_callback = LAYOUT_NEEDLE_WORDS_AFTER_CALLBACK;  // between the callback and the calibration table
constexpr size_t needle_trailing_words = 12;       // after the needle's largest turn per update
constexpr size_t static_image_trailing_words = 4;  // after the static image's image field
constexpr size_t slider_scale_alignment = LAYOUT_SLIDER_SCALE_ALIGNMENT;  // of the FLOAT64 scales: 4 (packed) or 8
constexpr size_t slider_trailing_words = 8;        // after the slider's vertical scale
// The string element's words between its published fields, one count for each place.
constexpr size_t string_words_after_variables = LAYOUT_STRING_WORDS_AFTER_VARIABLES;
constexpr size_t string_words_after_callback = LAYOUT_STRING_WORDS_AFTER_CALLBACK;
constexpr size_t string_words_after_buffer = LAYOUT_STRING_WORDS_AFTER_BUFFER;
constexpr size_t string_words_after_box_size = LAYOUT_STRING_WORDS_AFTER_BOX_SIZE;
constexpr size_t string_words_after_colours = LAYOUT_STRING_WORDS_AFTER_COLOURS;
constexpr size_t string_words_after_face_name = LAYOUT_STRING_WORDS_AFTER_FACE_NAME;
constexpr size_t string_words_after_weight = LAYOUT_STRING_WORDS_AFTER_WEIGHT;
constexpr size_t string_words_after_charset = LAYOUT_STRING_WORDS_AFTER_CHARSET;
constexpr size_t string_words_after_flags = LAYOUT_STRING_WORDS_AFTER_FLAGS;
constexpr size_t string_trailing_words = 8;        // after the string element's maximum characters
constexpr size_t icon_trailing_words = 6;          // after the icon's image count
constexpr size_t gauge_header_trailing_words = LAYOUT_GAUGE_HEADER_TRAILING_WORDS;  // after the size in millimetres
}  // namespace layout_choice

// N of the panel system's 32-bit words, where the format puts its fields; none for 0.
template <size_t N> struct PANEL_WORDS {
  UINT32 words[N];
};
template <> struct PANEL_WORDS<0> {};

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
  [[no_unique_address]] PANEL_WORDS<layout_choice::needle_words_after_callback> panel_fields_after_callback;  // layout choice
  NONLINEARITY* nonlinearity;
  SINT32 nonlinearity_count;
  SINT32 max_degrees_per_update;
  UINT32 panel_fields[layout_choice::needle_trailing_words];  // layout choice
};

// The words that put a FLOAT64 at the layout's alignment for it (layout choice), from `at`.
constexpr size_t words_to_align(size_t at, size_t alignment) { return (alignment - at % alignment) % alignment / 4; }

struct ELEMENT_SLIDER {
  ELEMENT_HEADER header;
  MODULE_VAR source_var_x;
  MODULE_VAR_CB update_x_cb;
  [[no_unique_address]] PANEL_WORDS<words_to_align(92, layout_choice::slider_scale_alignment)> align_scale_x;
  FLOAT64 scale_x;  // pixels per unit of the horizontal variable
  MODULE_VAR source_var_y;
  MODULE_VAR_CB update_y_cb;
  [[no_unique_address]] PANEL_WORDS<words_to_align(
      92 + 4 * words_to_align(92, layout_choice::slider_scale_alignment) + 8 + 28 + 4,
      layout_choice::slider_scale_alignment)> align_scale_y;
  FLOAT64 scale_y;  // pixels per unit of the vertical variable
  UINT32 panel_fields[layout_choice::slider_trailing_words];  // layout choice
};

// Layout choice: the panel system's words between the published fields (layout_choice's
// string_words_after_...; none of ours).
struct ELEMENT_STRING {
  ELEMENT_HEADER header;
  MODULE_VAR source_var[3];
  [[no_unique_address]] PANEL_WORDS<layout_choice::string_words_after_variables> panel_fields_after_variables;
  STRING_UPDATE_CB update_cb;
  [[no_unique_address]] PANEL_WORDS<layout_choice::string_words_after_callback> panel_fields_after_callback;
  char* string;            // text buffer, allocated by the panel system
  [[no_unique_address]] PANEL_WORDS<layout_choice::string_words_after_buffer> panel_fields_after_buffer;
  PIXPOINT box_size;       // width, height
  [[no_unique_address]] PANEL_WORDS<layout_choice::string_words_after_box_size> panel_fields_after_box_size;
  COLORREF fg_color;
  COLORREF bg_color;
  COLORREF highlight_color;
  [[no_unique_address]] PANEL_WORDS<layout_choice::string_words_after_colours> panel_fields_after_colours;
  char font_name[32];
  [[no_unique_address]] PANEL_WORDS<layout_choice::string_words_after_face_name> panel_fields_after_face_name;
  UINT32 font_weight;      // Windows weight scale
  [[no_unique_address]] PANEL_WORDS<layout_choice::string_words_after_weight> panel_fields_after_weight;
  UINT32 font_charset;     // Windows character set number
  [[no_unique_address]] PANEL_WORDS<layout_choice::string_words_after_charset> panel_fields_after_charset;
  UINT32 draw_text_flags;  // Windows DrawText format flags
  [[no_unique_address]] PANEL_WORDS<layout_choice::string_words_after_flags> panel_fields_after_flags;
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
  [[no_unique_address]] PANEL_WORDS<layout_choice::gauge_header_trailing_words> panel_fields;  // layout choice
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

// The open choices that move fields a host reads: their places in a RECORD_LAYOUT.
enum OPEN_CHOICE : UINT32 {
  NEEDLE_WORDS_AFTER_CALLBACK,
  SLIDER_SCALE_ALIGNMENT,
  STRING_WORDS_AFTER_VARIABLES,
  STRING_WORDS_AFTER_CALLBACK,
  STRING_WORDS_AFTER_BUFFER,
  STRING_WORDS_AFTER_BOX_SIZE,
  STRING_WORDS_AFTER_COLOURS,
  STRING_WORDS_AFTER_FACE_NAME,
  STRING_WORDS_AFTER_WEIGHT,
  STRING_WORDS_AFTER_CHARSET,
  STRING_WORDS_AFTER_FLAGS,
  OPEN_CHOICES
};

// A value for each open choice: a layout the format allows. The records above are declared under
// our_layout; a host reads a module of another layout under its own.
struct RECORD_LAYOUT {
  size_t value[OPEN_CHOICES];
};
inline constexpr RECORD_LAYOUT our_layout = {{
    layout_choice::needle_words_after_callback, layout_choice::slider_scale_alignment,
    layout_choice::string_words_after_variables, layout_choice::string_words_after_callback,
    layout_choice::string_words_after_buffer, layout_choice::string_words_after_box_size,
    layout_choice::string_words_after_colours, layout_choice::string_words_after_face_name,
    layout_choice::string_words_after_weight, layout_choice::string_words_after_charset,
    layout_choice::string_words_after_flags,
}};

// Where the fields after an open choice lie under a layout, as byte offsets in the record; `end`
// is where the last field a host reads ends (the panel system's words after it may be left out).
struct NEEDLE_FIELDS {
  size_t nonlinearity, nonlinearity_count, max_degrees_per_update, end;
};
constexpr NEEDLE_FIELDS needle_fields(const RECORD_LAYOUT& l) {
  const size_t at = 92 + 4 * l.value[NEEDLE_WORDS_AFTER_CALLBACK];
  return {at, at + 4, at + 8, at + 12};
}
struct SLIDER_FIELDS {
  size_t scale_x, source_var_y, update_y_cb, scale_y, end;
};
constexpr SLIDER_FIELDS slider_fields(const RECORD_LAYOUT& l) {
  const size_t a = l.value[SLIDER_SCALE_ALIGNMENT];
  const size_t scale_x = 92 + 4 * words_to_align(92, a), update_y_cb = scale_x + 8 + 28;
  const size_t scale_y = update_y_cb + 4 + 4 * words_to_align(update_y_cb + 4, a);
  return {scale_x, scale_x + 8, update_y_cb, scale_y, scale_y + 8};
}
struct STRING_FIELDS {
  size_t update_cb, string, box_size, fg_color, font_name, font_weight, font_charset, draw_text_flags, max_chars, end;
};
constexpr STRING_FIELDS string_fields(const RECORD_LAYOUT& l) {
  STRING_FIELDS f{};
  size_t at = 144;  // after the header and the three source variables
  auto next = [&](size_t& field, size_t size, OPEN_CHOICE gap_before) {
    at += 4 * l.value[gap_before];
    field = at;
    at += size;
  };
  next(f.update_cb, 4, STRING_WORDS_AFTER_VARIABLES);
  next(f.string, 4, STRING_WORDS_AFTER_CALLBACK);
  next(f.box_size, 8, STRING_WORDS_AFTER_BUFFER);
  next(f.fg_color, 12, STRING_WORDS_AFTER_BOX_SIZE);  // the three colours
  next(f.font_name, 32, STRING_WORDS_AFTER_COLOURS);
  next(f.font_weight, 4, STRING_WORDS_AFTER_FACE_NAME);
  next(f.font_charset, 4, STRING_WORDS_AFTER_WEIGHT);
  next(f.draw_text_flags, 4, STRING_WORDS_AFTER_CHARSET);
  next(f.max_chars, 4, STRING_WORDS_AFTER_FLAGS);
  f.end = at;
  return f;
}
// The static image's and the icon's last fields a host reads, which no open choice moves.
constexpr size_t static_image_end = 64, icon_end = 116;

static_assert(sizeof(PIXPOINT) == 8 && sizeof(PIXBOX) == 16);
static_assert(offsetof(IMAGE, dim) == 4);
static_assert(sizeof(MODULE_VAR) == 28 && offsetof(MODULE_VAR, var_value) == 12);
static_assert(sizeof(FAILURE_RECORD) == 8);
static_assert(sizeof(ELEMENT_HEADER) == 60);
static_assert(offsetof(ELEMENT_STATIC_IMAGE, image) == 60);
static_assert(sizeof(NONLINEARITY) == 24 && offsetof(NONLINEARITY, value) == 8);
static_assert(offsetof(ELEMENT_NEEDLE, source_var) == 60 && offsetof(ELEMENT_NEEDLE, update_cb) == 88);
// The fields after an open choice lie where the layout the records are declared under puts them.
constexpr NEEDLE_FIELDS our_needle = needle_fields(our_layout);
static_assert(offsetof(ELEMENT_NEEDLE, nonlinearity) == our_needle.nonlinearity &&
              offsetof(ELEMENT_NEEDLE, nonlinearity_count) == our_needle.nonlinearity_count &&
              offsetof(ELEMENT_NEEDLE, max_degrees_per_update) == our_needle.max_degrees_per_update &&
              offsetof(ELEMENT_NEEDLE, panel_fields) == our_needle.end);
static_assert(offsetof(ELEMENT_SLIDER, source_var_x) == 60 && offsetof(ELEMENT_SLIDER, update_x_cb) == 88);
constexpr SLIDER_FIELDS our_slider = slider_fields(our_layout);
static_assert(offsetof(ELEMENT_SLIDER, scale_x) == our_slider.scale_x &&
              offsetof(ELEMENT_SLIDER, source_var_y) == our_slider.source_var_y &&
              offsetof(ELEMENT_SLIDER, update_y_cb) == our_slider.update_y_cb &&
              offsetof(ELEMENT_SLIDER, scale_y) == our_slider.scale_y && offsetof(ELEMENT_SLIDER, panel_fields) == our_slider.end);
static_assert(offsetof(ELEMENT_STRING, source_var) == 60);
constexpr STRING_FIELDS our_string = string_fields(our_layout);
static_assert(offsetof(ELEMENT_STRING, update_cb) == our_string.update_cb && offsetof(ELEMENT_STRING, string) == our_string.string &&
              offsetof(ELEMENT_STRING, box_size) == our_string.box_size && offsetof(ELEMENT_STRING, fg_color) == our_string.fg_color &&
              offsetof(ELEMENT_STRING, font_name) == our_string.font_name &&
              offsetof(ELEMENT_STRING, font_weight) == our_string.font_weight &&
              offsetof(ELEMENT_STRING, font_charset) == our_string.font_charset &&
              offsetof(ELEMENT_STRING, draw_text_flags) == our_string.draw_text_flags &&
              offsetof(ELEMENT_STRING, max_chars) == our_string.max_chars &&
              offsetof(ELEMENT_STRING, panel_fields) == our_string.end);
// Ours, as the tables of docs/record-format.md give them.
static_assert(our_layout.value[NEEDLE_WORDS_AFTER_CALLBACK] != 1 || our_needle.nonlinearity == 96);
static_assert(our_layout.value[SLIDER_SCALE_ALIGNMENT] != 4 || (our_slider.scale_x == 92 && our_slider.scale_y == 132));
static_assert(offsetof(ELEMENT_STATIC_IMAGE, panel_fields) == static_image_end);
static_assert(offsetof(ELEMENT_ICON, update_cb) == 88 && offsetof(ELEMENT_ICON, image_count) == 112);
static_assert(offsetof(ELEMENT_ICON, panel_fields_after) == icon_end);
static_assert(sizeof(MOUSERECT) == 44);
static_assert(offsetof(GAUGEHDR, size_mm) == 44);
static_assert(offsetof(PANELS, element_list_query) == 0x60 && offsetof(PANELS, element_list_kill) == 0x7C);
static_assert(offsetof(PANELS, mouse_list_install) == 0x80 && offsetof(PANELS, trigger_key_event) == 0x90);
static_assert(sizeof(IMPORT_TABLE) == 16 && offsetof(IMPORT_TABLE, panels.table) == 4);
static_assert(sizeof(LINKAGE) == 32 && offsetof(LINKAGE, gauge_table) == 24);

// The layout choices by record and field, for whoever reads records: each one's name (as in
// layout_choice), our value and what the format says of it; `open` is its place in a
// RECORD_LAYOUT where it moves fields a host reads, OPEN_CHOICES for words after the last of them
// (a host reads no trailing word, so a module may leave them out). panelhost inspect lists those
// a module's records rest on.
struct LAYOUT_CHOICE {
  const char* name;
  UINT32 element_type;  // the element kind it belongs to, or NOT_AN_ELEMENT for the gauge header
  const char* record;
  const char* field;
  size_t ours;  // words, or bytes for an alignment
  const char* format_says;
  OPEN_CHOICE open;
};
constexpr UINT32 NOT_AN_ELEMENT = 0xFFFFFFFF;

inline constexpr LAYOUT_CHOICE layout_choices[] = {
    {"static_image_trailing_words", ELEMENT_TYPE_STATIC_IMAGE, "ELEMENT_STATIC_IMAGE",
     "panel system's words after the image field", layout_choice::static_image_trailing_words,
     "every further field: zero", OPEN_CHOICES},
    {"needle_words_after_callback", ELEMENT_TYPE_NEEDLE, "ELEMENT_NEEDLE",
     "panel system's words between the callback and the calibration table", layout_choice::needle_words_after_callback,
     "the panel system's fields that follow the callback", NEEDLE_WORDS_AFTER_CALLBACK},
    {"needle_trailing_words", ELEMENT_TYPE_NEEDLE, "ELEMENT_NEEDLE", "panel system's words after the largest turn per update",
     layout_choice::needle_trailing_words, "every further field: zero", OPEN_CHOICES},
    {"slider_scale_alignment", ELEMENT_TYPE_SLIDER, "ELEMENT_SLIDER", "alignment of the FLOAT64 scales, in bytes",
     layout_choice::slider_scale_alignment, "only MODULE_VAR is packed to 4 bytes", SLIDER_SCALE_ALIGNMENT},
    {"slider_trailing_words", ELEMENT_TYPE_SLIDER, "ELEMENT_SLIDER", "panel system's words after the vertical scale",
     layout_choice::slider_trailing_words, "all remaining fields", OPEN_CHOICES},
    {"string_words_after_variables", ELEMENT_TYPE_STRING, "ELEMENT_STRING",
     "panel system's words between the source variables and the callback", layout_choice::string_words_after_variables,
     "every other field of the record is the panel system's", STRING_WORDS_AFTER_VARIABLES},
    {"string_words_after_callback", ELEMENT_TYPE_STRING, "ELEMENT_STRING",
     "panel system's words between the callback and the text buffer", layout_choice::string_words_after_callback,
     "every other field of the record is the panel system's", STRING_WORDS_AFTER_CALLBACK},
    {"string_words_after_buffer", ELEMENT_TYPE_STRING, "ELEMENT_STRING",
     "panel system's words between the text buffer and the box size", layout_choice::string_words_after_buffer,
     "every other field of the record is the panel system's", STRING_WORDS_AFTER_BUFFER},
    {"string_words_after_box_size", ELEMENT_TYPE_STRING, "ELEMENT_STRING",
     "panel system's words between the box size and the colours", layout_choice::string_words_after_box_size,
     "every other field of the record is the panel system's", STRING_WORDS_AFTER_BOX_SIZE},
    {"string_words_after_colours", ELEMENT_TYPE_STRING, "ELEMENT_STRING",
     "panel system's words between the colours and the face name", layout_choice::string_words_after_colours,
     "every other field of the record is the panel system's", STRING_WORDS_AFTER_COLOURS},
    {"string_words_after_face_name", ELEMENT_TYPE_STRING, "ELEMENT_STRING",
     "panel system's words between the face name and the weight", layout_choice::string_words_after_face_name,
     "every other field of the record is the panel system's", STRING_WORDS_AFTER_FACE_NAME},
    {"string_words_after_weight", ELEMENT_TYPE_STRING, "ELEMENT_STRING",
     "panel system's words between the weight and the character set", layout_choice::string_words_after_weight,
     "every other field of the record is the panel system's", STRING_WORDS_AFTER_WEIGHT},
    {"string_words_after_charset", ELEMENT_TYPE_STRING, "ELEMENT_STRING",
     "panel system's words between the character set and the drawing flags", layout_choice::string_words_after_charset,
     "every other field of the record is the panel system's", STRING_WORDS_AFTER_CHARSET},
    {"string_words_after_flags", ELEMENT_TYPE_STRING, "ELEMENT_STRING",
     "panel system's words between the drawing flags and the maximum characters", layout_choice::string_words_after_flags,
     "every other field of the record is the panel system's", STRING_WORDS_AFTER_FLAGS},
    {"string_trailing_words", ELEMENT_TYPE_STRING, "ELEMENT_STRING", "panel system's words after the maximum characters",
     layout_choice::string_trailing_words, "every other field of the record is the panel system's", OPEN_CHOICES},
    {"icon_trailing_words", ELEMENT_TYPE_ICON, "ELEMENT_ICON", "panel system's words after the image count",
     layout_choice::icon_trailing_words, "all words after it are zero", OPEN_CHOICES},
    {"gauge_header_trailing_words", NOT_AN_ELEMENT, "GAUGEHDR", "panel system's words after the size in millimetres",
     layout_choice::gauge_header_trailing_words, "every further field: zero", OPEN_CHOICES},
};
