#pragma once
// The settings a tracking run over a hierarchy reads, checked before the run: a value that is not a
// finite number, or limits that are inverted, would otherwise turn into solved-looking poses.

#include <string>

class JeoElement;
class QvoI;

// Empty when the hierarchy of the tree under root can be tracked from its key frame start over the
// frames first to last (any order); otherwise a message naming the object (or camera) and the field at
// fault. Checks every object of the tree: its DOF limits (finite, lower not above upper), its lock
// channels, its keyed pose at start, its rest transform, its overscan, its careful filter width when
// careful mode is on; and the camera's field of view and path at every frame of the run.
std::string JeoTrackSettingsFault(QvoI& app, const JeoElement& root, int start, int first, int last);
