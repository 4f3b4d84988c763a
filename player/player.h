#pragma once
// The client of the resident music player: finds it through the multiplex interrupt, sends it
// command codes through its far entry, reads its tick counter and channel triggers and writes its
// control bytes, all in the record the player shares.
//
// Nothing happens until DetectPlayer is called; while it has not found the player, every other
// operation does nothing and yields false or 0.
//
// The shared record, at PlayerRecord:
//   0FFh + channel  trigger flag of the channel (set by the player, cleared here)
//   121h            far pointer to the command entry
//   125h            PlayerTicks, signed 32 bits: low word, then high word at 127h
//   203h-205h       1, then the two values of SetPlayerPair
//   206h            the value of SetPlayerValue
//   207h            1: the final flag

#include <cstdint>

#include "pc/cpu.h"

namespace player {

// Module state.
extern bool PlayerPresent;       // the player was found; gates every other operation
extern pc::FarPtr PlayerRecord;  // start of the shared record; set only when found
extern pc::FarPtr PlayerEntry;   // the command entry, a far procedure taking one word

// The module's variables as the program is loaded: no player found.
void LoadPlayerModule();

// The installation check; sets PlayerPresent to its result, and on success the two pointers.
bool DetectPlayer();

void PlayerBegin();  // command 0
void PlayerEnd();    // command 1
void PlayerPoll();   // command 2

// Command 3, then waits until the player has counted 25 ticks; PlayerTicks is cleared before
// and after the wait.
void SyncMusic();

// PlayerTicks, read with interrupts masked around its two words.
std::int32_t ReadPlayerTicks();

void SetPlayerPair(std::uint8_t First, std::uint8_t Second);
void SetPlayerValue(std::uint8_t Value);
void SetFinalFlag();

// Tests and clears the trigger flag of a channel; any channel number addresses 0FFh + Channel.
bool TakeTrigger(std::uint8_t Channel);

}  // namespace player
