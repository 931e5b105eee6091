// The root of the class library's objects, the event every control fires,
// and the library's own errors.
#pragma once

#include <functional>
#include <stdexcept>

namespace classlib {

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

/// The library's range-check error.
class ERangeError : public std::runtime_error {
 public:
  ERangeError() : std::runtime_error("Range check error") {}
};
/// The library's assignment error ("Cannot assign a X to a Y").
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace classlib
