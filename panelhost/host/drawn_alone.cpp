/*
 * Counts the fully transparent pixels in a gauge's frame and words a note when they outnumber the
 * rest.
 */
#include "host/drawn_alone.h"

namespace panelhost {

std::string drawn_alone_note(const gauge& g) {
  const canvas& frame = g.frame();
  long long clear = 0, all = (long long)frame.width() * frame.height();
  for (int y = 0; y < frame.height(); ++y)
    for (const rgba* p = frame.row(y), *end = p + frame.width(); p != end; ++p) clear += p->a == 0;
  // An empty frame returns here, before the division by all; exactly half transparent, 50 of 100,
  // gives no note.
  if (all == 0 || 2 * clear <= all) return "";
  return g.name() + " leaves " + std::to_string(clear * 100 / all) + "% of its " + std::to_string(frame.width()) + " x " +
         std::to_string(frame.height()) + " pixels transparent: its look depends on the panel background under it, "
         "which a gauge drawn alone does not have (panelhost panel draws it in its window)";
}

}  // namespace panelhost
