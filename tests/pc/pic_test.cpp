// The interrupt controller on the machine's port bus: its registers as a program reads and writes
// them, masking, priorities and the end of interrupt at the handlers' return.

#include "pc/pic.h"

#include <gtest/gtest.h>

#include <vector>

#include "pc/machine.h"

namespace pc {
namespace {

constexpr std::uint8_t kReadIrr = 0x0a, kReadIsr = 0x0b;  // OCW3
constexpr std::uint8_t kEoi = 0x20;                       // OCW2

TEST(Pic, RequestAndInServiceRegistersAsOcw3SelectsThem) {
  Machine m;
  std::vector<std::uint8_t> isr_in_handler;
  m.SetVector(0x08, [&](Registers&) {
    m.Out(Pic::kCommand, kReadIsr);
    isr_in_handler.push_back(m.In(Pic::kCommand));
  });
  m.DisableInterrupts();
  m.RaiseIrq(0);
  m.RaiseIrq(1);
  EXPECT_EQ(m.In(Pic::kCommand), 0x03);  // IRR after power-on
  m.Out(Pic::kCommand, kReadIsr);
  EXPECT_EQ(m.In(Pic::kCommand), 0x00);
  m.EnableInterrupts();
  // Line 0 was in service while its handler ran, and is not once it returned.
  EXPECT_EQ(isr_in_handler, (std::vector<std::uint8_t>{0x01}));
  EXPECT_EQ(m.In(Pic::kCommand), 0x00);
  m.Out(Pic::kCommand, kReadIrr);
  EXPECT_EQ(m.In(Pic::kCommand), 0x00);  // line 1 was taken after line 0
}

TEST(Pic, LineZeroGoesFirstAndAMaskedLineWaitsForItsUnmasking) {
  Machine m;
  std::vector<int> taken;
  m.SetVector(0x08, [&](Registers&) { taken.push_back(0); });
  m.SetVector(0x09, [&](Registers&) { taken.push_back(1); });
  m.Out(Pic::kData, 0x02);  // mask the keyboard
  EXPECT_EQ(m.In(Pic::kData), 0x02);
  m.DisableInterrupts();
  m.PressKey(0x1e);
  m.RaiseIrq(0);
  m.EnableInterrupts();
  EXPECT_EQ(taken, (std::vector<int>{0}));
  EXPECT_TRUE(m.pic().requested(1));
  m.Out(Pic::kData, 0x00);  // taken at once when unmasked
  EXPECT_EQ(taken, (std::vector<int>{0, 1}));
}

// A handler that ends its interrupt itself, as a BIOS handler does before IRET, ends only its own.
TEST(Pic, AHandlersOwnEndOfInterruptIsNotRepeated) {
  Machine m;
  std::uint8_t isr_after_eoi = 0xff;
  m.SetVector(0x09, [&](Registers&) {
    m.Out(Pic::kCommand, kEoi);
    m.Out(Pic::kCommand, kReadIsr);
    isr_after_eoi = m.In(Pic::kCommand);
  });
  m.PressKey(0x1e);
  m.In(0x60);
  EXPECT_EQ(isr_after_eoi, 0x00);
  EXPECT_FALSE(m.pic().in_service(1));
}

}  // namespace
}  // namespace pc
