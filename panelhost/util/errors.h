// Every problem with what the host was given: one line, naming what is wrong.
#pragma once

#include <stdexcept>

namespace panelhost {

struct host_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace panelhost
