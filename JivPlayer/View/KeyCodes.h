// The keys the player's key tables are written in: the keyboard's hardware
// codes (123 left, 124 right, 125 down, 126 up, 6 Z, 53 Escape, 49 Space)
// and a key press with its modifiers. Each window maps its toolkit's keys to
// them; the main window's keys and the mini window's read the same codes.
#pragma once

struct KeyCodes {
  enum Code : int {
    kZ = 6,
    kSpace = 49,
    kEscape = 53,
    kLeft = 123,
    kRight = 124,
    kDown = 125,
    kUp = 126
  };
  struct Key {
    int code = 0;
    bool option = false;   // Alt
    bool command = false;  // Ctrl
  };
};
