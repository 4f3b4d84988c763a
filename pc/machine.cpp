#include "pc/machine.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "pc/bios.h"

namespace pc {

namespace {

constexpr std::uint8_t kBreakVector = 0x23;

std::string FormatFarPtr(FarPtr p) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", p.segment, p.offset);
  return text;
}

}  // namespace

namespace detail {

Machine* current_machine = nullptr;

void NoCurrentMachine() {
  throw MachineFault("no machine is running a program");
}

}  // namespace detail

Machine::Machine(AccessCosts costs)
    : costs_(costs),
      port_reads_(costs.port),
      vga_(memory_, scheduler_),
      timer_(scheduler_, [this] { RaiseIrq(0); }),
      ports_(vga_, keyboard_, pic_) {
  bios_ = std::make_unique<Bios>(memory_, vga_, keyboard_, vectors_, now_);
  bios_->PowerOn();
  timer_.SetPeriod(Timer::kBiosPeriod, now_);
  UpdateServiceTime();
}

Machine::~Machine() {
  if (detail::current_machine == this) detail::current_machine = nullptr;
}

std::uint8_t Machine::InUntil(std::uint16_t port, std::uint8_t mask, std::uint8_t expected) {
  for (;;) {
    // With the trace on, every read is made, for the trace to hold each.
    if (port != Vga::kInputStatus1 || costs_.port <= 0 || trace_on_) [[unlikely]] {
      if (const std::uint8_t value = In(port); (value & mask) == expected) return value;
      continue;
    }
    // A read, charged as In() charges it, and those that follow one a port access until
    // something is due to be serviced, with nothing between them: the VGA answers them at once.
    Charge(costs_.port);
    const Vga::StatusRead last =
        vga_.ReadStatusUntil(now_, port_reads_, service_at_, mask, expected);
    now_ = last.at;
    if ((last.value & mask) == expected) return last.value;
  }
}

void Machine::RepeatUntil(const std::function<bool()>& round) {
  for (;;) {
    const Ticks start = now_;
    const std::uint64_t services = services_;
    const std::size_t traced = trace_.size();
    if (round()) return;
    const Ticks cost = now_ - start;
    if (services_ != services || trace_.size() != traced || cost <= 0 || service_at_ <= now_)
      continue;
    // The next rounds would end at now + cost, now + 2 cost, ...: those before service_at_
    // see nothing new.
    now_ += (service_at_ - now_ - 1) / cost * cost;
  }
}

void Machine::AppendTrace(std::uint16_t port, bool write, std::uint8_t value) {
  trace_.push_back({now_, port, write, value});
}

void Machine::WriteByte(FarPtr p, std::uint8_t value) {
  Charge(costs_.memory);
  BeforeMemoryWrite(p.linear());
  memory_.Write8(p.linear(), value);
}

void Machine::WriteWord(FarPtr p, std::uint16_t value) {
  Charge(costs_.memory);
  BeforeMemoryWrite(p.linear(), 2);
  memory_.Write8(p.linear(), static_cast<std::uint8_t>(value));
  memory_.Write8((p + 1).linear(), static_cast<std::uint8_t>(value >> 8));
}

void Machine::Fill(FarPtr p, std::uint32_t count, std::uint8_t value) {
  if (count == 0) return;
  Charge(costs_.memory * count);
  BeforeMemoryWrite(p.linear(), count);
  for (std::uint32_t i = 0; i < count; ++i)
    memory_.Write8((p + static_cast<std::uint16_t>(i)).linear(), value);
}

void Machine::DisableInterrupts() {
  Charge(costs_.interrupt_flag);
  interrupt_flag_ = false;
  UpdateServiceTime();
}

void Machine::EnableInterrupts() {
  Charge(costs_.interrupt_flag);
  interrupt_flag_ = true;
  // A pending interrupt is taken right after the flag is set.
  if (pic_.Pending() != Pic::kNoLine) {
    UpdateServiceTime();
    Service();
  }
}

void Machine::Interrupt(std::uint8_t vector, Registers& regs) {
  Charge(costs_.software_interrupt);
  Dispatch(vector, regs);
}

void Machine::Dispatch(std::uint8_t vector, Registers& regs) {
  vectors_.Dispatch(vector, regs);
}

Machine::InterruptHandler Machine::SetVector(std::uint8_t vector, InterruptHandler handler) {
  return vectors_.Set(vector, std::move(handler));
}

void Machine::RegisterFarEntry(FarPtr address, FarEntry entry) {
  for (auto& [linear, existing] : far_entries_)
    if (linear == address.linear()) {
      existing = std::move(entry);
      return;
    }
  far_entries_.emplace_back(address.linear(), std::move(entry));
}

void Machine::FarCall(FarPtr target, std::uint16_t argument) {
  Charge(costs_.far_call);
  // The iterator form: the web tree's libc++ has no std::ranges algorithms.
  const auto entry =
      std::find_if(far_entries_.begin(), far_entries_.end(),
                   [linear = target.linear()](const auto& e) { return e.first == linear; });
  if (entry == far_entries_.end())
    throw MachineFault("far call to " + FormatFarPtr(target) + ", where no code is");
  // PUSH argument; CALL FAR: the return address goes on the stack above it.
  sp_ = static_cast<std::uint16_t>(sp_ - 2);
  memory_.Write16(Memory::Linear(ss_, sp_), argument);
  sp_ = static_cast<std::uint16_t>(sp_ - 4);
  memory_.WriteFarPtr(Memory::Linear(ss_, sp_), {0, 0});
  const auto argument_on_stack = memory_.Read16(Memory::Linear(ss_, sp_ + 4));
  entry->second(argument_on_stack);
  // RETF 2: the entry pops the return address and the argument.
  sp_ = static_cast<std::uint16_t>(sp_ + 6);
}

void Machine::Schedule(Ticks at, Scheduler::Event event) {
  scheduler_.Schedule(at, std::move(event));
  UpdateServiceTime();
}

void Machine::RaiseIrq(int line) {
  pic_.Raise(line);
  UpdateServiceTime();
}

void Machine::PressKey(std::uint8_t scan_code) {
  keyboard_.Receive(scan_code);
  RaiseIrq(1);
}

void Machine::RequestBreak() {
  break_pending_ = true;
  UpdateServiceTime();
}

void Machine::UpdateServiceTime() {
  const bool attention =
      (interrupt_flag_ && pic_.Pending() != Pic::kNoLine) || (break_pending_ && running_);
  service_at_ = attention ? now_ : scheduler_.next_time();
}

void Machine::Service() {
  if (servicing_) return;
  struct Guard {
    Machine& m;
    ~Guard() {
      m.servicing_ = false;
      m.UpdateServiceTime();
    }
  } guard{*this};
  servicing_ = true;
  ++services_;

  for (;;) {
    Ticks at = 0;
    Scheduler::Event event;
    if (scheduler_.PopDue(now_, at, event)) {
      // The event sees the clock at its own time.
      const Ticks resume = now_;
      now_ = at;
      event();
      now_ = std::max(now_, resume);
      continue;
    }
    if (const int line = interrupt_flag_ ? pic_.Pending() : Pic::kNoLine; line != Pic::kNoLine) {
      pic_.Acknowledge(line);
      now_ += costs_.hardware_interrupt;
      // The CPU clears the interrupt flag on entry; IRET restores it. The handler's end of
      // interrupt goes to the controller as it returns.
      interrupt_flag_ = false;
      Registers regs;
      regs.flags = flags::kInterrupt;
      try {
        Dispatch(static_cast<std::uint8_t>(Pic::kVectorBase + line), regs);
      } catch (...) {
        interrupt_flag_ = true;
        pic_.EndOfInterrupt(line);
        throw;
      }
      interrupt_flag_ = true;
      pic_.EndOfInterrupt(line);
      continue;
    }
    if (break_pending_ && running_) {
      break_pending_ = false;
      Registers regs;
      servicing_ = false;  // the break handler is program code and may make accesses
      Dispatch(kBreakVector, regs);
      servicing_ = true;
      continue;
    }
    break;
  }
}

int Machine::Run(const std::function<void()>& program) {
  Machine* previous = detail::current_machine;
  detail::current_machine = this;
  running_ = true;
  sp_ = kInitialStack.offset;
  ss_ = kInitialStack.segment;
  int code = 0;
  try {
    program();
  } catch (const ProgramExit& exit) {
    code = exit.code;
  } catch (const PowerOff& off) {
    code = off.code;
    powered_off_ = true;
    power_off_reason_ = off.reason;
  } catch (...) {
    running_ = false;
    detail::current_machine = previous;
    throw;
  }
  running_ = false;
  detail::current_machine = previous;
  UpdateServiceTime();
  return code;
}

void Machine::Terminate(int exit_code) {
  throw ProgramExit{exit_code};
}

void Machine::PowerOffNow(int code, std::string reason) {
  throw PowerOff{code, std::move(reason)};
}

}  // namespace pc
