#include "modem/session_observer.h"

namespace modem {

const char* ControlLineName(ControlLine line) {
  switch (line) {
    case ControlLine::DTR:
      return "DTR";
    case ControlLine::RTS:
      return "RTS";
    case ControlLine::CTS:
      return "CTS";
    case ControlLine::DSR:
      return "DSR";
    case ControlLine::CD:
      return "CD";
    case ControlLine::RI:
      break;
  }
  return "RI";
}

}  // namespace modem
