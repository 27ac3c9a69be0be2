// The console is worked with a finger on a panel without keyboard, mouse or window decorations.
// One application-wide layer makes every screen fit for that: a style that gives each control a
// finger's size, finger scrolling for lists, and a keyboard or keypad for every field whose
// screen has none of its own. Screens keep their own layouts; nothing here is per screen.
#pragma once

#include <QRect>
#include <QString>

#include <vector>

class QApplication;
class QDialog;
class QLabel;
class QTableView;
class QWidget;

namespace quorvel::ui {

constexpr int kTouchMinimum = 40;   // the smaller side of anything a finger hits
constexpr int kTouchRowHeight = 36; // rows of lists and grids

// Installs the layer on the whole application; screens built afterwards (and before) get it as
// they are first shown.
void InstallTouchFirst(QApplication& app);
bool TouchFirstInstalled();
// Takes the layer off again (for tests that share one application).
void RemoveTouchFirst();

// How a touch on a field reaches a keyboard.
enum class TouchRoute {
    None,           // nothing: the field cannot be filled on the panel
    ScreenKeyboard, // the screen's own keyboard or keypad, shown next to it
    EntryKeyboard,  // the entry window with the on-screen keyboard
    EntryKeypad,    // the entry window with the numeric keypad and the field's limits
};
TouchRoute TouchRouteOf(const QWidget* field);
// True for the widgets that take typed text (line edits, spin boxes, text boxes).
bool IsTextField(const QWidget* widget);

// A dialog's caption inside its own window (the kiosk draws no title bars): its title label.
QLabel* CaptionInside(const QWidget* dialog);
// Gives a dialog without one its window title as a caption on top (done as each dialog shows).
void ShowCaptionInside(QDialog* dialog);

// The text shown under the keyboard where the language writes in another script: the console's
// keyboard types Latin letters and digits only.
QString LatinLettersNote();
bool LanguageNeedsLatinNote(int language);

// Keeps a grid's columns at these percentages of its visible width, whatever the width turns
// out to be once laid out (and after a scroll bar comes or goes): no sideways scrolling.
void KeepColumnShares(QTableView* table, const std::vector<int>& percent);

// The panel the console is shown on: the primary screen, or the one a test sets.
QRect TouchPanel();
void SetTouchPanel(const QRect& panel);
// A window taller than the panel gets its content in a finger-scrolled area (done as each window
// shows).
void FitIntoPanel(QWidget* window);
// The last row of the window's vertical layout (its OK / Cancel / Close buttons) stays below the
// scrolled area, always in reach, when the window has to scroll.
void KeepFootInPanel(QWidget* window);

// Size of the panel against the console's 800 x 600: text and controls grow by it.
double PanelScale();

} // namespace quorvel::ui
