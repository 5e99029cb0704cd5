// The parameters of one effect descriptor or instance, in order of definition.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Plugins/OpenFX/Host/Param.h"

namespace ofxhost {

class Effect;

// Defining runs on the main thread only; lookups are safe from several threads once described.
class ParamSet {
  public:
    explicit ParamSet(Effect* owner) : owner_(owner) {}
    ~ParamSet() { magic_ = 0; }

    Effect* owner() const { return owner_; }
    // kOfxStatErrExists when the name is taken.
    OfxStatus define(ParamKind kind, const std::string& name, Param** param);
    // Replaces the parameters by instances of the descriptors of other.
    void instantiate(const ParamSet& descriptors);

    Param* find(const std::string& name) const;
    const std::vector<std::unique_ptr<Param>>& params() const { return params_; }

    OfxParamSetHandle handle() { return reinterpret_cast<OfxParamSetHandle>(this); }
    static ParamSet* fromHandle(OfxParamSetHandle handle);

  private:
    static constexpr uint32_t kMagic = 0x50534554;  // "PSET"
    uint32_t magic_ = kMagic;
    Effect* owner_;
    std::vector<std::unique_ptr<Param>> params_;
};

}  // namespace ofxhost
