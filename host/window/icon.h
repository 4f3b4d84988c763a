#pragma once
// The window's icon, drawn at build time by tools/icongen as the desktop's icons are.

namespace host {

extern const int kIconSize;
extern const unsigned char kIconRgba[];  // kIconSize x kIconSize, RGBA, rows top down

}  // namespace host
