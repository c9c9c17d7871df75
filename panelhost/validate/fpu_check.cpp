// validate's floating-point check: every callback and mouse function of the installed gauge
// under every state of fpu_states(), against the gauge's own results in the default state: each
// callback over the callbacks check's values and values of every magnitude, each mouse function
// over rows at image heights up to the largest. A difference, a fault, a changed control word or
// MXCSR, values left on the x87 stack or an exception left pending fails it, naming the state,
// the function, the input, what was expected and what came.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "inspect/inspect.h"
#include "util/text.h"
#include "validate/checks.h"
#include "validate/fpu_states.h"

namespace panelhost::validation {
namespace {

// One function of the gauge and how to call it with an input.
struct module_function {
  std::string what;
  const void* code;
  enum { variable_callback, string_callback, mouse_function } kind;
  MODULE_VAR* var = nullptr;          // a variable callback's own variable
  panelhost::string_callback string{};  // a string callback's, with its text buffer's field
  PIXBOX box{};                       // a mouse function's rectangle
};

// What a call gave: its result, the text it wrote, the key events it sent.
struct result {
  fpu_outcome outcome;
  std::string text;
  std::vector<key_event> sent;
};

std::string state_text(const fpu_state& s) {
  char text[160];
  std::snprintf(text, sizeof text, "under %s (x87 control word 0x%04X, MXCSR 0x%04X)", s.name,
                unsigned(s.x87_control), unsigned(s.mxcsr));
  return text;
}

std::string double_text(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

std::string x87_text(const BYTE (&st0)[10]) {
  long double v;
  std::memcpy(&v, st0, sizeof st0);
  return double_text(double(v));
}

std::string x87_bits(const BYTE (&st0)[10]) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%02X%02X", st0[9], st0[8]);
  for (int i = 7; i >= 0; --i) std::snprintf(text + 6 + 2 * (7 - i), 3, "%02X", st0[i]);
  return text;
}

std::string events_text(const std::vector<key_event>& sent) {
  if (sent.empty()) return "no key event";
  std::string out;
  for (const key_event& e : sent)
    out += (out.empty() ? "key event " : ", ") + hex(e.event) + " " + std::to_string(SINT32(e.value));
  return out;
}

std::string result_text(const module_function& f, const result& r) {
  switch (f.kind) {
    case module_function::variable_callback: return x87_text(r.outcome.st0);
    case module_function::string_callback: return x87_text(r.outcome.st0) + " with the text \"" + printable(r.text) + "\"";
    case module_function::mouse_function: break;
  }
  return std::to_string(SINT32(r.outcome.eax)) + " and " + events_text(r.sent);
}

bool same(const module_function& f, const result& a, const result& b) {
  bool sent = a.sent.size() == b.sent.size();
  for (size_t i = 0; sent && i < a.sent.size(); ++i)
    sent = a.sent[i].event == b.sent[i].event && a.sent[i].value == b.sent[i].value;
  if (f.kind == module_function::mouse_function) return a.outcome.eax == b.outcome.eax && sent;
  return std::memcmp(a.outcome.st0, b.outcome.st0, sizeof a.outcome.st0) == 0 && a.text == b.text && sent;
}

// What is wrong with the state a call left, or "".
std::string state_left(const module_function& f, const fpu_state& s, const fpu_outcome& o) {
  char text[200];
  int expected_depth = f.kind == module_function::mouse_function ? 0 : 1;
  UINT16 pending = o.x87_status & 0x3F & ~s.x87_control;
  if (o.x87_control != s.x87_control)
    std::snprintf(text, sizeof text, "changed the caller's x87 control word from 0x%04X to 0x%04X",
                  unsigned(s.x87_control), unsigned(o.x87_control));
  else if ((o.mxcsr & ~0x3Fu) != (s.mxcsr & ~0x3Fu))
    std::snprintf(text, sizeof text, "changed the caller's MXCSR from 0x%04X to 0x%04X", unsigned(s.mxcsr),
                  unsigned(o.mxcsr));
  else if (o.stack_depth() != expected_depth)
    std::snprintf(text, sizeof text, "left %d values on the x87 stack, expected %d", o.stack_depth(),
                  expected_depth);
  else if (pending)
    std::snprintf(text, sizeof text,
                  "left the %s exception pending: unmasked by the caller, it traps at the caller's next "
                  "floating-point instruction",
                  x87_exception_names(pending).c_str());
  else
    return "";
  return text;
}

// Every callback of the element tree and every mouse function of the rectangle list. A string
// callback, which only the host calls (with a text buffer), is called here with its value.
std::vector<module_function> functions_of(const gauge& g) {
  std::vector<module_function> functions;
  for (auto [e, depth] : element_tree(g)) {
    element_sources own;
    if (const element_kind* kind = find_element_kind(e->element_type)) kind->sources(e, g.layout(), own);
    for (const element_callback& cb : own.callbacks) {
      std::string what = element_text(g, e) + " " + cb.role;
      if (cb.cb)
        functions.push_back({what, reinterpret_cast<const void*>(cb.cb), module_function::variable_callback, cb.var});
      else if (cb.text.cb)
        functions.push_back({what, reinterpret_cast<const void*>(cb.text.cb), module_function::string_callback,
                             nullptr, cb.text});
    }
  }
  const std::vector<mouse_node>& nodes = g.mouse_nodes();
  for (size_t i = 0; i < nodes.size(); ++i)
    if (const MOUSE_FUNCTION f = nodes[i].record->mouse_function)
      functions.push_back({"mouse function of rectangle " + std::to_string(i + 1), reinterpret_cast<const void*>(f),
                           module_function::mouse_function, nullptr, {}, nodes[i].box});
  return functions;
}

// The sweep: each function's inputs under every state, against the default state's results.
struct fpu_sweep {
  gauge& g;
  IMAGE* image;
  PIXPOINT size = image->dim;
  UINT32 seed = 20240607;
  size_t calls = 0;

  UINT32 next() { return seed = seed * 1664525u + 1013904223u; }

  result call(const module_function& f, const fpu_state& s, const UINT32* args, size_t count) {
    result r;
    size_t mark = g.sent().size();
    g.call(f.what.c_str(),
           [&] { r.outcome = call_in_state(f.code, {args, count}, s, f.kind != module_function::mouse_function); });
    r.sent.assign(g.sent().begin() + std::ptrdiff_t(mark), g.sent().end());
    if (f.string.buffer && *f.string.buffer) r.text.assign(*f.string.buffer, strnlen(*f.string.buffer, f.string.max_chars + 1));
    return r;
  }

  // One input of one function: the default state's result, then every state against it.
  template <class Prepare> void each_state(const module_function& f, const std::string& input, Prepare&& prepare) {
    std::optional<result> expected;
    for (const fpu_state& s : fpu_states()) {
      UINT32 args[2];
      size_t count = prepare(args);
      result got;
      try {
        got = call(f, s, args, count);
      } catch (const host_error& e) {
        throw failure(state_text(s) + ", " + f.what + " with " + input + ": " + e.what());
      }
      ++calls;
      std::string wrong = state_left(f, s, got.outcome);
      if (!wrong.empty()) throw failure(state_text(s) + ", " + f.what + " with " + input + " " + wrong);
      if (!expected) {
        expected = got;
      } else if (!same(f, *expected, got)) {
        std::string e = result_text(f, *expected), r = result_text(f, got);
        if (e == r && f.kind != module_function::mouse_function)
          e += " (x87 " + x87_bits(expected->outcome.st0) + ")", r += " (x87 " + x87_bits(got.outcome.st0) + ")";
        throw failure(state_text(s) + ", " + f.what + " with " + input + ": expected " + e +
                      " as in the default state, got " + r);
      }
    }
  }

  // The callbacks' values: the given ones, and values of every magnitude from a fixed sequence,
  // few of which any arithmetic gives exactly in 24 bits.
  std::vector<double> values() {
    std::vector<double> out(callback_values().begin(), callback_values().end());
    for (double decade = 1e-3; decade < 1e7; decade *= 10)
      for (int i = 0; i < 6; ++i) out.push_back((i % 2 ? -1 : 1) * decade * (1 + 9.0 * (next() >> 8) / (1 << 24)));
    return out;
  }

  void callback(const module_function& f, const std::vector<double>& values) {
    for (double v : values) {
      each_state(f, "the value " + double_text(v), [&](UINT32* args) {
        if (f.var) {
          f.var->var_value = v;
          args[0] = UINT32(reinterpret_cast<uintptr_t>(f.var));
          return size_t(1);
        }
        for (int i = 0; i < 3; ++i) f.string.vars[i].var_value = v;
        std::memcpy(args, &v, sizeof v);
        return size_t(2);
      });
    }
  }

  // The rows of a drag at one image height: the edges of every range, and of every magnitude.
  std::vector<std::int64_t> rows_at(SINT32 h) {
    const std::int64_t wide = h;
    std::vector<std::int64_t> rows = {INT32_MIN, -100000, -wide, -2, -1, 0, 1, 2, 64, wide / 2, wide - 1, wide,
                                      wide + 1, wide + 2, 2 * wide, 2572, 131223, 100000, INT32_MAX,
                                      wide + (1 << 17), wide - (1 << 17), wide + wide * (1 << 17)};
    for (int i = 0; i < 24; ++i) {
      SINT32 row = SINT32(next());
      rows.push_back(row >> (next() % 31));
    }
    return rows;
  }

  // The mouse function's rows at image heights from 1 to the largest, the gauge's own first.
  void mouse_function(const module_function& f) {
    const SINT32 heights[] = {size.y, 1, 2, 150, 300, 1025, 2049, 4097, 65537, (1 << 20) + 1, (1 << 24) + 1,
                              (1 << 30) + 3, INT32_MAX};
    for (SINT32 h : heights)
      for (std::int64_t row : rows_at(h)) {
        if (row < INT32_MIN || row > INT32_MAX) continue;
        PIXPOINT position{};
        image->dim.y = h;
        try {
          each_state(f, "row " + std::to_string(row) + " at image height " + std::to_string(h), [&](UINT32* args) {
            position = {f.box.width / 2, SINT32(row)};
            args[0] = UINT32(reinterpret_cast<uintptr_t>(&position)), args[1] = MOUSE_LEFTDRAG;
            return size_t(2);
          });
        } catch (...) {
          image->dim = size;
          throw;
        }
        image->dim = size;
      }
  }
};

}  // namespace

std::string fpu_states_check(context& c) {
  gauge& g = *c.g;
  std::vector<module_function> functions = functions_of(g);
  auto* background = reinterpret_cast<ELEMENT_STATIC_IMAGE*>(g.header()->element_list[0]);
  if (!background->image) throw failure("the background has no image record: the gauge is not installed");
  fpu_sweep sweep{g, background->image};
  const std::vector<double> values = sweep.values();
  for (const module_function& f : functions) {
    if (f.kind == module_function::mouse_function) sweep.mouse_function(f);
    else sweep.callback(f, values);
  }
  return counted(functions.size(), "function") + " under " + std::to_string(fpu_states().size()) +
         " floating-point states, " + std::to_string(sweep.calls) +
         " calls: results as in the default state, the caller's x87 and MXCSR state left as found";
}

}  // namespace panelhost::validation
