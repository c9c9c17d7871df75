// What the two numeric readouts share: the text of a whole number in a field of fixed width.
#pragma once
#include "gauge_format.h"

// Writes `value`, truncated toward zero and formatted with `format`, into the element's text
// buffer when the text fits the field, that is when low < value < high; otherwise writes
// `cannot_show`, dashes filling the field. The test is written so that NaN fails it, so only a
// value well inside the 32-bit range ever reaches the conversion to an integer.
inline void readout_text(const ELEMENT_STRING& element, FLOAT64 value, FLOAT64 low, FLOAT64 high,
                         const char* format, const char* cannot_show) {
  if (value > low && value < high)
    wsprintfA(element.string, format, INT32(value));
  else
    wsprintfA(element.string, cannot_show);
}
