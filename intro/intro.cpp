#include "intro/intro.h"

#include "hw/hw.h"
#include "intro/raster_bars.h"
#include "picture/palette.h"
#include "picture/pcx.h"
#include "player/player.h"
#include "rtl/rtl.h"

namespace intro {

namespace {

constexpr char PlayerMissingText[] = "Install Demo-Vt first, schmuckhead";
constexpr char SyncNotice[] = "Synking music, please wait 1/2 second";
constexpr char PictureFileName[] = "RUVADORU.PCX";
constexpr char CreditLine[] = "Brindo&tavik cont. to quillbo!";
constexpr char ClosingLine[] = "Plume code by brindo & tavik live without sleep in 38 hours!!";

constexpr std::uint8_t EscMakeCode = 1;

// The program's link map: the segment of each module's code, as a run-time error reports it.
constexpr rtl::SourceModule SourceModules[] = {
    {"intro/intro.cpp", 0x0001},       {"picture/pcx.cpp", 0x0002},
    {"intro/raster_bars.cpp", 0x0003}, {"picture/palette.cpp", 0x0004},
    {"player/player.cpp", 0x0005},     {"hw/hw.cpp", 0x0006},
};

// Two phases, so that each frame starts at the beginning of a retrace, never inside one.
void WaitForRetraceStart() {
  hw::WaitForStatus(hw::VerticalRetrace, 0);
  hw::WaitForStatus(hw::VerticalRetrace, hw::VerticalRetrace);
}

std::uint8_t FlashComponent(bool Triggered) {
  return Triggered ? FlashLevel : DimLevel;
}

}  // namespace

void LoadIntro() {
  rtl::SetSourceModules(SourceModules);
  player::LoadPlayerModule();
  picture::LoadPaletteModule();
  picture::LoadPcxModule();
}

void RunIntro() {
  rtl::InitSystem();

  if (!player::DetectPlayer()) {
    rtl::WriteLn(PlayerMissingText);
    rtl::Halt(1);
  }
  player::SetPlayerPair(1, 1);
  player::PlayerBegin();
  player::SetPlayerValue(255);
  rtl::Write(SyncNotice);
  player::SyncMusic();

  hw::SetVideoMode(hw::Mode320x200x256);
  picture::LoadPcx(PictureFileName, picture::PictureFile);
  picture::ApplyPalette();
  rtl::WriteLn(CreditLine);

  do {
    WaitForRetraceStart();
    // Channel 1 flashes entry 1 in red, 2 entry 2 in green, 3 entry 3 in blue.
    bool Triggered = player::TakeTrigger(1);
    picture::SetColor(1, FlashComponent(Triggered), 0, 0);
    Triggered = player::TakeTrigger(2);
    picture::SetColor(2, 0, FlashComponent(Triggered), 0);
    Triggered = player::TakeTrigger(3);
    picture::SetColor(3, 0, 0, FlashComponent(Triggered));
    DrawRasterBars(BarColors.data(), BarLines, BarPasses);
  } while (hw::ReadKeyboard() != EscMakeCode);

  hw::SetVideoMode(hw::ModeText80x25);
  rtl::WriteLn(ClosingLine);
  player::PlayerEnd();
  player::SetFinalFlag();
  rtl::Halt(0);
}

}  // namespace intro
