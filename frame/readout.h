// What the two numeric readouts share: the text of a whole number in a field of fixed width.
#pragma once
#include "default_fpu.h"
#include "gauge_format.h"

// Writes `value`, truncated toward zero and formatted with `format`, into the element's text
// buffer when the text fits the field, that is when low < value < high; otherwise writes
// `cannot_show`, dashes filling the field. The test is written so that NaN fails it, so only a
// value well inside the 32-bit range ever reaches the conversion to an integer. Returns `value`
// as the x87 holds it, for the callback to return.
inline FLOAT64 readout_text(const ELEMENT_STRING& element, const FLOAT64& value, FLOAT64 low, FLOAT64 high,
                            const char* format, const char* cannot_show) {
  default_fpu fpu;
  FLOAT64 shown = fpu.load(value);
  if (shown > low && shown < high)
    wsprintfA(element.string, format, INT32(shown));
  else
    wsprintfA(element.string, cannot_show);
  return fpu.leave(shown);
}
