#include "app/failure.h"

#include "modem/port_advice.h"
#include "serial/comms.h"

namespace app {

std::string FailureDetail(const std::exception& e) {
  const auto* port = dynamic_cast<const serial::EComPort*>(&e);
  return port == nullptr ? std::string() : modem::PortFailureDetail(*port);
}

void ShowFailure(const std::exception& e, std::ostream& err) {
  err << e.what() << std::endl;
  if (const std::string detail = FailureDetail(e); !detail.empty()) err << detail << std::endl;
}

}  // namespace app
