#pragma once
// The frame of the program's windows: their fixed size and where they stand when they open.
// Qt leaves a new window wherever the window system puts it; ours open centred on the screen.
class QWidget;

namespace zembrit
{

// A dialog of fixed size, given in twips, with a tool-window border: narrow title bar with a
// close box only, no minimise or maximise box, kept out of the taskbar; centred on the first
// show.
void makeFixedToolWindow(QWidget *window, int widthTwips, int heightTwips);

// Centres the top-level window on its screen the first time it is shown; later shows leave it
// where it is, so a window the user has moved stays there.
void centreOnFirstShow(QWidget *window);

// Centres the top-level window on the screen it will show on, now.
void centreOnScreen(QWidget *window);

} // namespace zembrit
