#pragma once
// The I/O port bus: ports 000h-3FFh, as the ISA cards of this machine decode them. Each device
// declares the ports it answers; a read of a port no device answers floats high (FFh), a write to
// it goes nowhere, and so does every port above 3FFh.
//
// A device provides
//   static constexpr std::array<std::uint16_t, N> kPorts;  // the ports it decodes
//   std::uint8_t ReadPort(std::uint16_t port, Ticks now);
//   void WritePort(std::uint16_t port, std::uint8_t value, Ticks now);
// The decoding is wiring, fixed when the machine is built: the bus's table of which device answers
// each port is made at compile time (two devices on one port do not compile), so that an access
// to a constant port, as a busy-wait makes on every step, goes straight to the device's register.

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "pc/clock.h"

namespace pc {

template <typename... Devices>
class PortBus {
 public:
  static constexpr std::uint16_t kPorts = 0x400;

  explicit PortBus(Devices&... devices) : devices_(&devices...) {}

  std::uint8_t Read(std::uint16_t port, Ticks now) const {
    return port < kPorts ? ReadFrom(kOwners[port], port, now, Indices{}) : kFloating;
  }
  void Write(std::uint16_t port, std::uint8_t value, Ticks now) const {
    if (port < kPorts) WriteTo(kOwners[port], port, value, now, Indices{});
  }

 private:
  static constexpr std::uint8_t kFloating = 0xff;
  static constexpr std::uint8_t kNobody = 0;
  using Indices = std::index_sequence_for<Devices...>;
  using Owners = std::array<std::uint8_t, kPorts>;  // kNobody, or 1 + the device's place

  template <typename Ports>
  static constexpr void Claim(Owners& owners, const Ports& ports, std::uint8_t owner) {
    for (const std::uint16_t port : ports) {
      if (port >= kPorts) throw std::logic_error("a port beyond the ISA bus");
      if (owners[port] != kNobody) throw std::logic_error("two devices answer one port");
      owners[port] = owner;
    }
  }
  static constexpr Owners kOwners = [] {
    Owners owners{};
    std::uint8_t owner = kNobody;
    (Claim(owners, Devices::kPorts, ++owner), ...);
    return owners;
  }();

  template <std::size_t... I>
  std::uint8_t ReadFrom(std::uint8_t owner, std::uint16_t port, Ticks now,
                        std::index_sequence<I...>) const {
    std::uint8_t value = kFloating;
    (void)((owner == I + 1 ? (value = std::get<I>(devices_)->ReadPort(port, now), true) : false) ||
           ...);
    return value;
  }
  template <std::size_t... I>
  void WriteTo(std::uint8_t owner, std::uint16_t port, std::uint8_t value, Ticks now,
               std::index_sequence<I...>) const {
    (void)((owner == I + 1 ? (std::get<I>(devices_)->WritePort(port, value, now), true) : false) ||
           ...);
  }

  std::tuple<Devices*...> devices_;
};

}  // namespace pc
