#include "intro/intro.h"

#include "hw/hw.h"
#include "intro/raster_bars.h"
#include "picture/palette.h"
#include "picture/pcx.h"
#include "player/player.h"
#include "rtl/rtl.h"

namespace {

constexpr char PlayerMissingText[] = "Install Demo-Vt first, schmuckhead";
constexpr char SyncNotice[] = "Synking music, please wait 1/2 second";
constexpr char PictureFileName[] = "RUVADORU.PCX";
constexpr char CreditLine[] = "Brindo&tavik cont. to quillbo!";
constexpr char ClosingLine[] = "Plume code by brindo & tavik live without sleep in 38 hours!!";

constexpr std::uint8_t FlashLevel = 63;
constexpr std::uint8_t DimLevel = 30;
constexpr std::uint8_t EscMakeCode = 1;
constexpr std::uint16_t BarLines = 150;
constexpr std::uint8_t BarPasses = 8;

// The program's link map: the segment of each module's code, as a run-time error reports it.
constexpr rtl::SourceModule SourceModules[] = {
    {"intro/intro.cpp", 0x0001},       {"picture/pcx.cpp", 0x0002},
    {"intro/raster_bars.cpp", 0x0003}, {"picture/palette.cpp", 0x0004},
    {"player/player.cpp", 0x0005},     {"hw/hw.cpp", 0x0006},
};

// Two phases, so that each frame starts at the beginning of a retrace, never inside one.
void WaitForRetraceStart() {
  while (hw::PortIn(hw::kInputStatus1) & hw::kVerticalRetrace) {
  }
  while (!(hw::PortIn(hw::kInputStatus1) & hw::kVerticalRetrace)) {
  }
}

std::uint8_t FlashComponent(bool Triggered) {
  return Triggered ? FlashLevel : DimLevel;
}

}  // namespace

void LoadIntro() {
  rtl::SetSourceModules(SourceModules);
  LoadPlayerModule();
  LoadPaletteModule();
  LoadPcxModule();
}

void RunIntro() {
  rtl::InitSystem();

  if (!DetectPlayer()) {
    rtl::WriteLn(PlayerMissingText);
    rtl::Halt(1);
  }
  SetPlayerPair(1, 1);
  PlayerBegin();
  SetPlayerValue(255);
  rtl::Write(SyncNotice);
  SyncMusic();

  hw::SetVideoMode(hw::kMode320x200x256);
  LoadPcx(PictureFileName, PictureFile);
  ApplyPalette();
  rtl::WriteLn(CreditLine);

  do {
    WaitForRetraceStart();
    // Channel 1 flashes entry 1 in red, 2 entry 2 in green, 3 entry 3 in blue.
    bool Triggered = TakeTrigger(1);
    SetColor(1, FlashComponent(Triggered), 0, 0);
    Triggered = TakeTrigger(2);
    SetColor(2, 0, FlashComponent(Triggered), 0);
    Triggered = TakeTrigger(3);
    SetColor(3, 0, 0, FlashComponent(Triggered));
    DrawRasterBars(BarColors.data(), BarLines, BarPasses);
  } while (hw::ReadKeyboard() != EscMakeCode);

  hw::SetVideoMode(hw::kModeText80x25);
  rtl::WriteLn(ClosingLine);
  PlayerEnd();
  SetFinalFlag();
  rtl::Halt(0);
}
