#pragma once
// The footage of a scene that qvs-solve solves: each shot's sequence opened through the image-sequence
// reader, so that errors are measured in the footage's own pixels; a shot whose footage is missing
// measured by the size its record keeps (shot fields 139 and 140); and the shot records' frame ranges
// and image counts held to what the footage (without footage, the image count) and a shot can have.

#include <string>

class QvoI;

// Registers the image-sequence reader for the shots; its messages go to stderr. Call before the scene
// is loaded.
void RegisterSolveFootage();

// False, with why, when a shot's frame range or image count is more than a shot can hold. Call on the
// loaded scene before its shots are opened.
bool CheckShotCounts(const QvoI& app, std::string* why);

// After the shots are opened: a shot with a file whose footage could not be opened and whose record
// keeps its size gets a placeholder of that size. False, with why, when a shot's frame range or image
// count runs past its footage, or for a shot without footage, its frame range past its image count.
bool FitShotsToFootage(QvoI& app, std::string* why);
