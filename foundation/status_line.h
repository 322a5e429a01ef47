#pragma once

// The one line of text at the bottom of the main window: an error text (red) or an
// information text (green). Any thread may set them; the window is asked to repaint
// the band with WM_APP_STATUS, posted after statusMutex is let go so that no lock is
// held across the window's message handling.
//
// Lock order: statusMutex before logMutex (gf_setErrorText logs while it holds the
// lock). Nobody takes statusMutex while holding logMutex.

#include "platform/win32/windows.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace ovd {

// Makes the main window repaint its status band.
inline constexpr UINT WM_APP_STATUS = WM_APP + 0x60;

// The main window; null until the window code has created it. WM_APP_STATUS goes here.
extern std::atomic<HWND> mainWindow;

// Guards errorText, infoText and infoTextStamp. Every read and change of them holds it.
extern std::mutex statusMutex;
// While not empty it is shown and information texts are refused.
extern std::string errorText;
// Shown when there is no error text.
extern std::string infoText;
// statusSecondCount when infoText was set, at least 1; 0 while infoText is empty.
extern int32_t infoTextStamp;

// Once-a-second samples of the user aircraft, counted by the main loop; read by the
// setters under statusMutex.
extern std::atomic<int32_t> statusSecondCount;

// An information text is cleared on the sample that brings statusSecondCount this far
// above its stamp.
inline constexpr int32_t infoTextSeconds = 25;

// Replaces any information text by the error text and logs "Error {}".
void gf_setErrorText(std::string_view text);
// Shows the information text unless an error text is shown (then nothing happens at
// all); logs it when `log` is set and it is not empty. An empty text clears the line.
void gf_setInfoText(std::string_view text, bool log);
// gf_setInfoText with the empty text.
void gf_clearInfoText();

// Empties the error text (for the code whose condition it reported is gone); the
// caller then runs gf_clearInfoText. Posts nothing itself.
void gf_clearErrorText();

// The main loop's once-a-second step: counts the sample and clears the information
// text once the count is infoTextSeconds or more above its stamp.
void gf_countStatusSecond();

// Back to the start of a run: both texts empty, count and stamp 0. Posts nothing.
void gf_resetStatusLine();

// A copy of both texts for painting.
struct StatusTexts {
    std::string error;
    std::string info;
};
StatusTexts gf_statusTexts();

} // namespace ovd
