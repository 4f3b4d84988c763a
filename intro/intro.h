#pragma once
// The intro program: its entry point. It ends through the runtime's Halt with its exit code:
// 0 after Esc, 1 when the resident player is missing.

void RunIntro();
