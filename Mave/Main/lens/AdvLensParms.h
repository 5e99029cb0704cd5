#pragma once
// The scene keeps each advanced lens coefficient as a keyed channel of its own: object channels 140 + i of
// root table 3, shot channels 160 + i of root table 1, for coefficient i of the lens type's layout. These
// routines keep the channels in step with the lens type. A channel is reset by giving it an empty DT_GENKEY
// list whose prototype key holds (value, 0, 0), frame −1 and key type 1: it then reads as the constant
// value. Every change is an undoable edit of the scene (the application object's scene). One thread at a
// time, as for every scene edit.

class Scene;

// Resets channel (table, entity, column) to the constant v and returns 1; with force 0, a channel that is
// already a list whose prototype value equals v is left alone and 0 is returned.
int localInitParam(int force, int table, int entity, int column, Scene* q, double v);

// Makes the channels firstColumn + i of (table, entity) fit the lens type and returns how many it changed.
// Mode 1 resets every coefficient of the type to its neutral value; mode 0 only those not already at it;
// mode 2 (clearing solve results, table 3) only the coefficients whose solve setting (element i of the
// object's channel 139) is 1, 2 or 3. Channels from the type's count to 127 are cleared; each counts when
// it existed, when its column lies at or beyond the entity's columns (clearing grows the entity) or when
// the entity has no node. A type outside 2 to 12 has no coefficients.
int CheckAdvLensParms(Scene* q, int type, int table, int entity, int firstColumn, int mode);
