/*
 * Owns an effect's parameters in order of definition and finds them by a linear search on the
 * name. define fills the set of a descriptor, and instantiate builds a new instance from each
 * parameter found there.
 */
#include "Plugins/OpenFX/Host/ParamSet.h"

namespace ofxhost {

ParamSet* ParamSet::fromHandle(OfxParamSetHandle handle) {
    auto* set = reinterpret_cast<ParamSet*>(handle);
    return set && set->magic_ == kMagic ? set : nullptr;
}

OfxStatus ParamSet::define(ParamKind kind, const std::string& name, Param** param) {
    if (find(name)) return kOfxStatErrExists;
    params_.push_back(std::make_unique<Param>(kind, name, this));
    *param = params_.back().get();
    return kOfxStatOK;
}

void ParamSet::instantiate(const ParamSet& descriptors) {
    // Destroys the previous parameters, so handles to them end here.
    params_.clear();
    for (const auto& d : descriptors.params_) params_.push_back(std::make_unique<Param>(*d, this));
}

Param* ParamSet::find(const std::string& name) const {
    for (const auto& p : params_)
        if (p->name() == name) return p.get();
    return nullptr;
}

}  // namespace ofxhost
