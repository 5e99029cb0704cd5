#pragma once
// Helpers shared by the preset tests: a text picture of a preset tree and small tree builders.

#include <cstdio>
#include <string>

#include "Mave/Main/presets/WFPreset.h"
#include "Mave/Main/presets/WFPresetStore.h"

namespace presets_test {

// Every field that an edit can change, with the uids, the whole subtree included.
inline std::string Picture(const WFPreset* p) {
    char number[64];
    std::string s = "{" + std::to_string(p->uid) + " " + p->name.Text() + ":" + p->type.Text() + ":" +
                    p->description.Text() + " L" + std::to_string(p->locked) + " link" +
                    std::to_string(p->linkID) + ":" + p->linkPathName.Text() + ":" +
                    p->linkPresetType.Text() + " [";
    for (int i = 0; i < p->values.count; ++i) {
        const WFPresetVal* v = p->values[i];
        snprintf(number, sizeof number, "%lld", static_cast<long long>(v->number.i));
        s += std::string(v->name) + "=" + WFValueTypeName(v->type) + "/" + number;
        if (v->type == kWFStr || v->type == kWFJson)
            s += std::string("/") + (v->Text() ? v->Text() : "(null)");
        if (v->tooltip) s += std::string("?") + v->tooltip;
        s += ";";
    }
    s += "]";
    for (int i = 0; i < p->children.count; ++i) {
        if (p->children[i]->parent != p) s += "!parent";
        s += Picture(p->children[i]);
    }
    return s + "}";
}

inline WFPreset* Named(const char* name, const char* type = "") {
    WFPreset* p = new WFPreset;
    p->name = name;
    p->type = type;
    return p;
}

// Names of the children, joined by commas.
inline std::string ChildNames(const WFPreset* p) {
    std::string s;
    for (int i = 0; i < p->children.count; ++i)
        s += (i ? "," : "") + std::string(p->children[i]->name.Text());
    return s;
}

// Runs an edit as its opener and accepts it.
template <class F>
void Edit(WFPresetStore& store, const char* step, F edit) {
    const int opened = store.OpenEdit();
    edit();
    if (opened) store.Accept(step);
}

// A store whose undo preferences the test sets.
class BudgetStore : public WFPresetStore {
  public:
    int limit = 200;
    int minimum = 12;
    int memoryMB = 100;
    int overageMB = 5;

  protected:
    int UndoPreference(int number) const override {
        switch (number) {
            case 24:
                return limit;
            case 347:
                return minimum;
            case 348:
                return memoryMB;
            case 349:
                return overageMB;
            default:
                return 0;
        }
    }
};

}  // namespace presets_test
