#pragma once
// The emulated PC: clock, memory, CPU state, port bus and devices, on which the intro's native
// code runs. The program reaches it through the accesses below, each of which advances virtual
// time by the fixed cost of the emulated machine, so a busy-wait loop sees time pass as on a real
// PC. The platform (BIOS, DOS, a resident program, the host) uses the cost-free side.
//
// Port map (each device maps its own ports on the bus, see pc/port_bus.h):
//   20h, 21h  interrupt controller (pc/pic.h)
//   60h, 64h  keyboard controller (pc/keyboard.h)
//   3C7h-3C9h, 3DAh  VGA (pc/vga.h)

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/interrupt_vectors.h"
#include "pc/keyboard.h"
#include "pc/memory.h"
#include "pc/pic.h"
#include "pc/port_bus.h"
#include "pc/scheduler.h"
#include "pc/timer.h"
#include "pc/vga.h"

namespace pc {

class Bios;

// What each access of the program costs, in the emulated machine's time.
struct AccessCosts {
  Ticks port = FromNanoseconds(1000);  // an ISA bus cycle with its wait states
  Ticks memory = FromNanoseconds(120);
  Ticks interrupt_flag = FromNanoseconds(100);
  Ticks far_call = FromNanoseconds(600);
  Ticks software_interrupt = FromNanoseconds(1500);
  Ticks hardware_interrupt = FromNanoseconds(2500);
  Ticks dos_call = FromMicroseconds(25);  // charged by DOS on top of the interrupt
};

struct PortAccess {
  Ticks time = 0;
  std::uint16_t port = 0;
  bool write = false;
  std::uint8_t value = 0;
  friend bool operator==(const PortAccess&, const PortAccess&) = default;
};

// Thrown to end the running program (DOS terminate); caught by Machine::Run.
struct ProgramExit {
  int code = 0;
};
// Thrown to power the machine off at once (time limit, window closed).
struct PowerOff {
  int code = 0;
  std::string reason;
};
// The program did something the machine cannot carry out (a far call into nothing).
struct MachineFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Machine {
 public:
  using InterruptHandler = InterruptVectors::Handler;
  using FarEntry = std::function<void(std::uint16_t argument)>;

  static constexpr FarPtr kInitialStack = {0xfffe, 0x2000};  // SS:SP when the program starts

  explicit Machine(AccessCosts costs = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // --- The program's side: every call costs virtual time. ---
  std::uint8_t In(std::uint16_t port) {
    Charge(costs_.port);
    const std::uint8_t value = ports_.Read(port, now_);
    Trace(port, false, value);
    return value;
  }
  // Reads a port until (value & mask) == expected and returns that value: a busy-wait, charged
  // and traced read by read as the loop of In() it stands for. Reads that cannot see a change
  // (the VGA's status before it may next change, no clock event or interrupt before them) are
  // charged at once instead of made.
  std::uint8_t InUntil(std::uint16_t port, std::uint8_t mask, std::uint8_t expected);
  void Out(std::uint16_t port, std::uint8_t value) {
    Charge(costs_.port);
    Trace(port, true, value);
    ports_.Write(port, value, now_);
    // A write that unmasks or ends an interrupt lets a waiting request through right after it.
    if (port == Pic::kCommand || port == Pic::kData) {
      UpdateServiceTime();
      if (now_ >= service_at_) Service();
    }
  }
  std::uint8_t ReadByte(FarPtr p) {
    Charge(costs_.memory);
    return memory_.Read8(p.linear());
  }
  void WriteByte(FarPtr p, std::uint8_t value);
  std::uint16_t ReadWord(FarPtr p) {
    Charge(costs_.memory);
    return static_cast<std::uint16_t>(memory_.Read8(p.linear()) | memory_.Read8((p + 1).linear())
                                                                      << 8);
  }
  void WriteWord(FarPtr p, std::uint16_t value);
  FarPtr ReadFarPtr(FarPtr p) { return {ReadWord(p), ReadWord(p + 2)}; }
  // A block fill (REP STOSB): one memory cost a byte.
  void Fill(FarPtr p, std::uint32_t count, std::uint8_t value);
  void DisableInterrupts();
  void EnableInterrupts();
  void Interrupt(std::uint8_t vector, Registers& regs);
  // Pushes the argument word, calls the entry; the entry removes the argument on return.
  void FarCall(FarPtr target, std::uint16_t argument);
  // Runs `round` until it returns true: a polling loop whose rounds, while nothing is serviced
  // (no clock event, interrupt or break) and no port is traced, each repeat the last exactly and
  // take the same time. After such a round, the rounds that end before anything may be
  // serviced are charged at once instead of run, as the loop would have spent them.
  void RepeatUntil(const std::function<bool()>& round);

  // --- The platform's side: free of cost. ---
  Ticks now() const { return now_; }
  const AccessCosts& costs() const { return costs_; }
  // Advances the clock by a platform's own work (a DOS call, say).
  void Charge(Ticks cost) {
    now_ += cost;
    if (now_ >= service_at_) Service();
  }
  Memory& memory() { return memory_; }
  // Call before writing `count` bytes from `linear` straight into memory(): a write that reaches
  // video memory lets the VGA draw what the beam has passed first.
  void BeforeMemoryWrite(std::uint32_t linear, std::uint32_t count = 1) {
    if (count && linear < memory_map::kVideoEnd && linear + count > memory_map::kGraphicsMemory)
      vga_.BeforeVideoWrite(now_);
  }
  Vga& vga() { return vga_; }
  const Vga& vga() const { return vga_; }
  Keyboard& keyboard() { return keyboard_; }
  Timer& timer() { return timer_; }
  Pic& pic() { return pic_; }
  Bios& bios() { return *bios_; }
  void Schedule(Ticks at, Scheduler::Event event);

  InterruptHandler SetVector(std::uint8_t vector, InterruptHandler handler);
  // Runs the handler of a vector now, as a nested interrupt of the platform.
  void Dispatch(std::uint8_t vector, Registers& regs);
  void RegisterFarEntry(FarPtr address, FarEntry entry);

  bool interrupt_flag() const { return interrupt_flag_; }
  void RaiseIrq(int line);
  // A key from the keyboard: lands on port 60h and raises IRQ1.
  void PressKey(std::uint8_t scan_code);
  // Ctrl-Break: reported through vector 23h at the program's next access.
  void RequestBreak();
  // Whether a Ctrl-Break waits for the program's next access.
  bool break_pending() const { return break_pending_; }

  FarPtr stack() const { return {sp_, ss_}; }

  // The port trace, for tests: off until enabled.
  void TracePorts(bool on) { trace_on_ = on; }
  const std::vector<PortAccess>& port_trace() const { return trace_; }
  void ClearPortTrace() { trace_.clear(); }

  // Runs a program on this machine until it ends; returns its exit code.
  int Run(const std::function<void()>& program);
  [[noreturn]] void Terminate(int exit_code);
  [[noreturn]] void PowerOffNow(int code, std::string reason);
  bool powered_off() const { return powered_off_; }
  const std::string& power_off_reason() const { return power_off_reason_; }

 private:
  void Service();
  void UpdateServiceTime();
  // Off, a trace costs one test: the append, which may allocate, stays out of line.
  void Trace(std::uint16_t port, bool write, std::uint8_t value) {
    if (trace_on_) [[unlikely]]
      AppendTrace(port, write, value);
  }
  [[gnu::noinline]] void AppendTrace(std::uint16_t port, bool write, std::uint8_t value);

  AccessCosts costs_;
  Cadence port_reads_;  // a busy-wait's reads, one a port access
  Ticks now_ = 0;
  Ticks service_at_ = 0;
  Scheduler scheduler_;
  Memory memory_;
  Vga vga_;
  Keyboard keyboard_;
  Timer timer_;
  Pic pic_;
  PortBus<Vga, Keyboard, Pic> ports_;
  InterruptVectors vectors_;
  std::unique_ptr<Bios> bios_;

  // By linear address; a PC has a handful, the resident player's is called most.
  std::vector<std::pair<std::uint32_t, FarEntry>> far_entries_;
  std::uint16_t ss_ = kInitialStack.segment, sp_ = kInitialStack.offset;
  bool interrupt_flag_ = true;
  bool break_pending_ = false;
  bool servicing_ = false;
  std::uint64_t services_ = 0;  // Service() calls, for RepeatUntil to see a round that had one

  bool trace_on_ = false;
  std::vector<PortAccess> trace_;

  bool running_ = false;
  bool powered_off_ = false;
  std::string power_off_reason_;
};

namespace detail {
extern Machine* current_machine;
[[noreturn]] void NoCurrentMachine();
}  // namespace detail

// The one machine that the intro's code runs on; set while Machine::Run runs. Inline, as every
// access of the program asks for it.
inline Machine& Current() {
  if (!detail::current_machine) [[unlikely]]
    detail::NoCurrentMachine();
  return *detail::current_machine;
}

}  // namespace pc
