/* The API headers compile as C on their own. */
#include "Plugins/OpenFX/Api/ofxImageEffect.h"
#include "Plugins/OpenFX/Api/ofxMemory.h"
#include "Plugins/OpenFX/Api/ofxMessage.h"
#include "Plugins/OpenFX/Api/ofxMultiThread.h"
#include "Plugins/OpenFX/Api/ofxPixels.h"
#include "Plugins/OpenFX/Api/ofxProgress.h"
#include "Plugins/OpenFX/Api/ofxTimeLine.h"

_Static_assert(sizeof(OfxPlugin) == 48, "OfxPlugin in C");
