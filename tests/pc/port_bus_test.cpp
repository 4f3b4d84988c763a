// The machine's port bus: which device answers which port, and what a port without one does.

#include "pc/port_bus.h"

#include <gtest/gtest.h>

#include "pc/machine.h"

namespace pc {
namespace {

TEST(PortBus, PortsNoDeviceAnswersFloatHighAndTakeWritesForNothing) {
  Machine m;
  m.TracePorts(true);
  for (const std::uint16_t port : {0x0061, 0x03d4, 0x03ff, 0x13da, 0xffff}) {
    m.Out(port, 0x5a);
    EXPECT_EQ(m.In(port), 0xff) << std::hex << port;
  }
  // The VGA answers 3DAh only, not its images above the ISA bus's ten address lines.
  EXPECT_NE(m.In(0x3da), 0xff);
  EXPECT_EQ(m.port_trace().size(), 11u);
}

}  // namespace
}  // namespace pc
