// The application object's camera views, found among its open windows.

#include <cstring>

#include "Mave/Base/WindowClassName.h"
#include "Mave/Main/facets/CamView.h"
#include "Mave/Main/facets/QvoI.h"

int QvoI::CamViewList(Tab<CamView*>& out) const {
    out.Clear();
    out.Reserve(8);
    RString name;
    for (int i = 0; i < windowList.count; ++i) {
        GetClassName(windowList[i], name);
        if (strcmp(name.Text(), "CamVu") != 0) continue;
        // A window of the class whose view is not attached yet has nothing to list.
        auto* view = reinterpret_cast<CamView*>(GetWindowLongPtr(windowList[i], GWLP_USERDATA));
        if (view) out.Append(view);
    }
    return out.count;
}
