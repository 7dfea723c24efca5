#pragma once

class QWidget;

// How the control window's form looks away from Windows, where its sheets' dialog face is
// missing and Qt 6 reads their Qt 5 weights differently.
namespace formlook {

// The face that stands in for the form's Windows dialog face ("MS Shell Dlg 2"): narrow
// enough that every caption of the form fits its fixed rectangle.
inline constexpr const char* standInFace = "Liberation Sans Narrow";

// The form's sheets write bold as Qt 5 did, "font: 75 10pt"; Qt 6 takes the 75 as a
// weight below thin. This is that weight.
inline constexpr int qt5BoldWeight = 75;

// Gives the application the stand-in face (not on Windows), and draws every caption whose
// sheet sets weight 75 in bold, also after a sheet is swapped. Safe to call again.
void apply();

// Gives the drop-down lists of the window's selectors a dark background. The selectors'
// sheets give their lists the light text of the dark panel, and a system style whose
// lists are light (as on Linux) would show light on light. For the selectors already made.
void darkenPopups(QWidget* window);

}  // namespace formlook
