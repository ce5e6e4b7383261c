// Lets a long operation hand the GUI thread back to other handlers while it
// waits (TApplication::ProcessMessages).
#pragma once

namespace rupomo {

class TMessagePump {
 public:
  virtual void ProcessMessages() = 0;

 protected:
  ~TMessagePump() = default;
};

}  // namespace rupomo
